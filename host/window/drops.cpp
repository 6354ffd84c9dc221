// Drags from other programs. Where the XDND target runs it hears them first; otherwise SDL
// hands the dropped files one event each between a begin and a complete, or the dropped words,
// and the complete tells the drop watch with the pointer's place.
#include <SDL2/SDL.h>

#include "host/window/shell.h"
#include "host/window/xdnd.h"

namespace ulra::os {

void Shell::drop_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_DROPBEGIN:
      drop_items_ = DroppedItems{};
      return;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
      if (e.drop.file) {
        if (e.type == SDL_DROPFILE) {
          if (*e.drop.file) drop_items_.files.emplace_back(e.drop.file);
        } else {
          // SDL hands dropped words a line at a time.
          if (!drop_items_.text.empty()) drop_items_.text += '\n';
          drop_items_.text += e.drop.file;
        }
        SDL_free(e.drop.file);
      }
      return;
    case SDL_DROPCOMPLETE:
      break;
    default:
      return;
  }
  DroppedItems items = std::move(drop_items_);
  drop_items_ = DroppedItems{};
  items.files = regular_dropped_files(items.files);
  if (items.files.empty() && items.text.empty()) return;
  HostWindow& w = current();
  // SDL gives no drag position: the pointer's place on the screen is where the drop landed.
  int gx = 0, gy = 0, wx = 0, wy = 0;
  if (w.window) {
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(w.window, &wx, &wy);
  }
  double k = pixels_per_point(current_) / (w.scale > 0 ? w.scale : 1.0);
  items.x = (gx - wx) * k;
  items.y = (gy - wy) * k;
  if (drop_watch_) drop_watch_(current_, items);
}

void Shell::deliver_drop(int slot, const DroppedItems& items) {
  if (slot < 0 || slot >= kSlots || !slots_[slot].window || !drop_watch_) return;
  drop_watch_(slot, items);
}

}  // namespace ulra::os
