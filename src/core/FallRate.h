// The fall rate of XBT probes beyond the equation a report's probe gives:
// which probes still fall by the old equation, and the depths of their
// levels by the newer equation of Hanawa et al. (1995).
#ifndef QUORVEX_FALLRATE_H
#define QUORVEX_FALLRATE_H

// True for the probes whose depths come from the old fall-rate equation
// (z = 6.472 t - 0.00216 t^2): the T-4, T-6, T-7 and Deep Blue of either
// maker, WMO codes 1, 31, 41, 51, 201, 211, 221 and 251.
bool IsOldEquationProbe(int code);

// Depth in metres by the Hanawa et al. (1995) equation z = 6.691 t -
// 0.00225 t^2 of sample `k` (from 0), taken (k + 1) / 10 s after entry.
float H95DepthOfSample(int k);

// The same for a level at `depth` metres by the equation z = A t + b t^2
// (A in m/s, b in m/s^2, b negative): the elapsed time t recovered from the
// depth. False when the depth lies beyond that equation's deepest point.
bool H95DepthOfDepth(double A, double b, double depth, float* h95);

#endif
