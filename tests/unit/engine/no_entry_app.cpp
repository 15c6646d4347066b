// Defines a C function, but no tavrin_app_main entry point.
extern "C" int something_else() { return 0; }
