#pragma once
// Motion arithmetic of box transitions: durations from distances, the hand-off curve and
// the turn-around plan for a value that still moves away from its target.
#include <optional>

#include "layout/layout_node.h"

namespace ulra {

double nearest(double x);
bool has_reached(double t, double duration);
double auto_duration(double distance);
double stopping_distance(double velocity);
Sample free_response(double k, double x0, double v0, double t);
Sample handoff_curve(double x0, double v0, double t, double duration);
double third_order_rate(double x);
TurnPlan turn_around_plan(double velocity, double distance);
Sample turn_return_curve(double x0, double decel, double blend, double t, double duration);
Sample handoff_sample(double from, double velocity, double target, double planned, double t,
                      const std::optional<TurnPlan>& plan);
double handoff_duration(double from, double velocity, double target);

}  // namespace ulra
