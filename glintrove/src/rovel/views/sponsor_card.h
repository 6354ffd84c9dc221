#pragma once
// The About section's card inviting support: an amber icon square with a steaming cup, the
// title and line, a small amber button; one pressable that opens the donation page. Seven
// motion values drive its pulse, shine, lift, steam and heart; at rest nothing moves.
#include <memory>

#include "motion/motion.h"
#include "view/tree.h"

namespace rovel {

struct HeartFrame {
  double alpha, dy, scale;
};
struct SteamFrame {
  double alpha, dy;
};
HeartFrame heart_keyframes(double x);
SteamFrame steam_keyframes(double x);
// The border's one-time swell for the intro value.
double intro_pulse(double intro);

// The card's motion values, kept by the card's node.
struct SponsorMotion {
  std::shared_ptr<ulra::Motion> hover, lift, steam, heart, shine, intro, press;
};
SponsorMotion sponsor_motion_new();
// The card's start (intro pulse, shine, steam) and its hover and press handlers, at time now.
void sponsor_start(const SponsorMotion& m, double now, bool reduced);
void sponsor_hover(const SponsorMotion& m, bool flag, double now, bool reduced);
void sponsor_press(const SponsorMotion& m, bool flag, double now, bool reduced);

ulra::View sponsor_card(ulra::View parent);

}  // namespace rovel
