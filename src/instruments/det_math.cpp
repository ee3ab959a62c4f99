// Deterministic elementary functions: argument reduction plus fixed-length
// polynomial kernels, using only +, -, *, / (and the exact frexp/ldexp), which
// IEEE 754 makes identical on every platform built with SSE2 arithmetic.
#include "instruments/det_math.h"

#include <cmath>

namespace {
// pi/2 split so that k * kPio2Hi is exact for |k| < 2^20.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kLn2 = 6.93147180559945286227e-01;
constexpr double kLn10 = 2.30258509299404568402e+00;

// Taylor kernels for |r| <= pi/4; the first omitted term is below 1e-19.
double sinKernel(double r) {
    double r2 = r * r;
    double term = r, sum = r;
    for (int k = 1; k <= 9; k++) {
        term = -term * r2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

double cosKernel(double r) {
    double r2 = r * r;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 9; k++) {
        term = -term * r2 / ((2.0 * k - 1.0) * (2.0 * k));
        sum += term;
    }
    return sum;
}

// x = k * pi/2 + r with |r| <= pi/4 (for the moderate arguments used here).
double reduce(double x, long long *quadrant) {
    double kd = std::floor(x * kTwoOverPi + 0.5);
    *quadrant = static_cast<long long>(kd);
    return (x - kd * kPio2Hi) - kd * kPio2Lo;
}
}  // namespace

double detSin(double x) {
    long long q;
    double r = reduce(x, &q);
    switch (q & 3) {
        case 0: return sinKernel(r);
        case 1: return cosKernel(r);
        case 2: return -sinKernel(r);
        default: return -cosKernel(r);
    }
}

double detCos(double x) {
    long long q;
    double r = reduce(x, &q);
    switch (q & 3) {
        case 0: return cosKernel(r);
        case 1: return -sinKernel(r);
        case 2: return -cosKernel(r);
        default: return sinKernel(r);
    }
}

double detLog(double x) {
    if (!(x > 0.0)) return -HUGE_VAL;
    if (std::isinf(x)) return x;
    int e;
    double m = std::frexp(x, &e);  // x = m * 2^e, 0.5 <= m < 1
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        e -= 1;
    }
    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172
    double s = (m - 1.0) / (m + 1.0);
    double s2 = s * s;
    double term = s, sum = 0.0;
    for (int k = 0; k < 14; k++) {
        sum += term / (2.0 * k + 1.0);
        term *= s2;
    }
    return e * kLn2Hi + (2.0 * sum + e * kLn2Lo);
}

double detLog10(double x) { return detLog(x) / kLn10; }

double detExp2(double y) {
    if (y > 1100.0) return HUGE_VAL;
    if (y < -1100.0) return 0.0;
    double k = std::floor(y + 0.5);
    double t = (y - k) * kLn2;  // |t| <= 0.347
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 18; n++) {
        term = term * t / n;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}
