// The fall rate of XBT probes beyond the equation a report's probe gives.
#include "core/FallRate.h"

#include <cmath>

#include "core/jjvv_1.h"

namespace {

// The Hanawa et al. (1995) fall-rate equation.
constexpr double kH95A = 6.691;
constexpr double kH95B = -0.00225;

}  // namespace

bool IsOldEquationProbe(int code)
{
    switch (code) {
    case 1:
    case 31:
    case 41:
    case 51:
    case 201:
    case 211:
    case 221:
    case 251:
        return true;
    default:
        return false;
    }
}

float H95DepthOfSample(int k) { return JJVV::DepthOfSample(kH95A, kH95B, k); }

bool H95DepthOfDepth(double A, double b, double depth, float* h95)
{
    // A t + b t^2 = depth, the root before the deepest point, written so
    // that it holds for b = 0 as well.
    double disc = A * A + 4 * b * depth;
    if (disc < 0) return false;
    double root = A + std::sqrt(disc);
    if (!(root > 0)) return false;
    double t = 2 * depth / root;
    *h95 = static_cast<float>(kH95A * t + kH95B * t * t);
    return true;
}
