#pragma once

namespace vesk {

// The page zoom steps of the View menu: 0.1 a step, between 0.5 and 3.0.
double zoomedIn(double zoom);
double zoomedOut(double zoom);

}  // namespace vesk
