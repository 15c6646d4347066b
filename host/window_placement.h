// Window placement arithmetic shared by the hosts: pure functions of rectangles, so the rules are
// tested without a display.
#pragma once

namespace tavrin::host {

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// A length in 96-DPI units at the given DPI, truncated like the window system does.
inline int ScaleForDpi(int value, unsigned dpi) { return static_cast<int>(value * (dpi / 96.0)); }

// The origin that centres a window of `window_size` in `work_area`; the division truncates
// towards zero, so a window larger than the work area is centred too.
inline Point CenteredIn(const Rect& work_area, Size window_size) {
  return {work_area.left + (work_area.width() - window_size.width) / 2,
          work_area.top + (work_area.height() - window_size.height) / 2};
}

}  // namespace tavrin::host
