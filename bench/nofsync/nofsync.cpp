// Preloaded (LD_PRELOAD) into one bench_tunnel run: fsync returns at once. Each status change is
// written to the diagnostics log and pushed to the disk before the write returns; with the disk
// taken out, what is left of the connect overhead is the client's own work.
#include <unistd.h>

extern "C" int fsync(int) { return 0; }
