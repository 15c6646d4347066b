// Defines one C-linkage function not named tavrin_app_main, so looking up that entry point here
// fails.
extern "C" int not_the_entry_point() { return 0; }
