// Start-up benchmarks read when the main screen is first presented, ready for input: with
// TAVRIN_FRAME_TIMESTAMPS set, the app prints "frame-presented main-screen <ns>" (steady clock,
// nanoseconds, as the host's "first-frame" line) on the first frame swapped after the main screen
// became the router's page and its transition ended, and "frame-presented main-screen-shown <ns>"
// on the first frame with the main screen in it, as that transition starts. Without the variable
// nothing is installed. The start-up's steps print "startup-step <step> <ns>" on the same clock.
#pragma once

class QQuickItem;
class QQuickWindow;

namespace tavrin {

class AppRouter;

void installFrameTimestamps(QQuickWindow* window, QQuickItem* shell, AppRouter* router);

// With TAVRIN_FRAME_TIMESTAMPS set, prints "startup-step <step> <ns>" now; else nothing.
void markStartupStep(const char* step);

}  // namespace tavrin
