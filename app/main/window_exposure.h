// A window unmapped without being minimized (on another virtual desktop, say) keeps its
// visibility, so the `playing` bindings on Window.visibility leave its GIFs running though nothing
// of them is drawn. Its expose events do tell: while the window shows nothing, every playing
// AnimatedImage in it is paused, and those are resumed once it is exposed again.
#pragma once

class QQuickWindow;

namespace tavrin {

void pauseAnimatedImagesWhileUnexposed(QQuickWindow* window);

}  // namespace tavrin
