/* The limits the library is measured against (library_bench.cpp): the
 * model's arithmetic in a plain C loop, in packed SSE2 doubles, and the
 * writing of the results alone. Each operation is the model's
 * (src/model/evaluate_point.cpp) in its order, so that the bits are the
 * same; the benchmark checks that they are. */

#include "library_loops.h"

#include <math.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* Gives the one NaN every pinned output takes. Its bits are fixed by the constant, so memcmp in
   library_bench.cpp sees the library's NaN whatever operation failed. memcpy reads those bits as a
   double without breaking aliasing rules. */
static double default_nan(void)
{
    const unsigned long long bits = 0xFFF8000000000000ull;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void plain_loop(size_t count, const double *points, unsigned char *verdicts, double *results)
{
    const double nan = default_nan();
    size_t i;
    for (i = 0; i < count; ++i) {
        const double x1 = points[2 * i];
        const double x2 = points[2 * i + 1];
        double *out = results + 6 * i;
        /* A point outside the unit square is refused: verdict 1 and six default NaNs. A NaN
           coordinate fails every comparison, so it reaches the inner block and is pinned there. */
        if (x1 < 0.0 || x1 > 1.0 || x2 < 0.0 || x2 > 1.0) {
            verdicts[i] = 1;
            out[0] = out[1] = out[2] = out[3] = out[4] = out[5] = nan;
            continue;
        }
        {
            /* At (0.5, 0.5): p = 4.5, g = 5.5, s = sqrt(1/11) = 0.30151, giving F2 = 0.69849 * 5.5
               = 3.8417. Then t = sqrt(11), so dF2/dX1 = -1.6583 and dF2/dX2 = (1 - 0.15076) * 9 =
               7.6432. */
            const double p = x2 * 9.0;
            const double g = 1.0 + p;
            const double q = x1 / g;
            const double s = q < 0.0 ? nan : sqrt(q);
            const double d = 1.0 - s;
            const double r = g / x1;
            /* x1 = -0.0 passes the bounds test and makes r = -infinity, so t becomes the default
               NaN. At x1 = +0, t is +infinity and out[4] is -infinity. */
            const double t = r < 0.0 ? nan : sqrt(r);
            const double h = s * 0.5;
            const double e = 1.0 - h;
            verdicts[i] = 0;
            out[0] = x1;
            out[1] = d * g;
            out[2] = 1.0;
            out[3] = 0.0;
            out[4] = isnan(t) ? nan : t * -0.5;
            out[5] = e * 9.0;
            /* For a NaN coordinate, F1 keeps x1 unless x1 is the NaN. F2 and both dF2 entries
               become the default NaN, while out[2] and out[3] keep 1 and 0. */
            if (isnan(x1) || isnan(x2)) {
                out[0] = isnan(x1) ? nan : x1;
                out[1] = out[4] = out[5] = nan;
            }
        }
    }
}

int sse2_loop(size_t count, const double *points, unsigned char *verdicts, double *results)
{
#if defined(__SSE2__)
    const __m128d nan = _mm_set1_pd(default_nan());
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d nine = _mm_set1_pd(9.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d minus_half = _mm_set1_pd(-0.5);
    const __m128d one_zero = _mm_set_pd(0.0, 1.0); /* dF1/dX1, dF1/dX2 */
    size_t i;
    /* Each pass takes two points. a holds point i and b point i + 1, and the unpacks regroup them
       into a vector of x1s and a vector of x2s. */
    for (i = 0; i + 2 <= count; i += 2) {
        const __m128d a = _mm_loadu_pd(points + 2 * i);
        const __m128d b = _mm_loadu_pd(points + 2 * i + 2);
        const __m128d x1 = _mm_unpacklo_pd(a, b);
        const __m128d x2 = _mm_unpackhi_pd(a, b);
        /* A NaN lane compares false and is not outside. nan_in is all-ones where x1 or x2 is NaN. */
        const __m128d outside = _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(x1, zero), _mm_cmpgt_pd(x1, one)),
                                          _mm_or_pd(_mm_cmplt_pd(x2, zero), _mm_cmpgt_pd(x2, one)));
        const __m128d nan_in = _mm_cmpunord_pd(x1, x2);
        const __m128d p = _mm_mul_pd(x2, nine);
        const __m128d g = _mm_add_pd(one, p);
        const __m128d q = _mm_div_pd(x1, g);
        /* No sign checks are needed here, since every lane is computed, refused ones too. The
           masks below replace whatever NaN sqrtpd gives, and refused values, with the default NaN. */
        const __m128d s = _mm_sqrt_pd(q);
        const __m128d d = _mm_sub_pd(one, s);
        const __m128d r = _mm_div_pd(g, x1);
        const __m128d t = _mm_sqrt_pd(r);
        const __m128d h = _mm_mul_pd(s, half);
        const __m128d e = _mm_sub_pd(one, h);
        /* Every NaN the model pins is the default NaN: the root of g / -0,
         * and whatever a NaN coordinate reaches; a refused point's six. */
        const __m128d pinned = _mm_or_pd(outside, nan_in);
        const __m128d t_nan = _mm_or_pd(pinned, _mm_cmpunord_pd(t, t));
        const __m128d f1_nan = _mm_or_pd(outside, _mm_cmpunord_pd(x1, x1));
        const __m128d f1 = _mm_or_pd(_mm_andnot_pd(f1_nan, x1), _mm_and_pd(f1_nan, nan));
        const __m128d f2 = _mm_or_pd(_mm_andnot_pd(pinned, _mm_mul_pd(d, g)), _mm_and_pd(pinned, nan));
        const __m128d d21 = _mm_or_pd(_mm_andnot_pd(t_nan, _mm_mul_pd(t, minus_half)), _mm_and_pd(t_nan, nan));
        const __m128d d22 = _mm_or_pd(_mm_andnot_pd(pinned, _mm_mul_pd(e, nine)), _mm_and_pd(pinned, nan));
        /* (1, 0) is one point's pair, so each lane's outside bit is copied to both halves before
           choosing between one_zero and NaN. */
        const __m128d outside0 = _mm_unpacklo_pd(outside, outside);
        const __m128d outside1 = _mm_unpackhi_pd(outside, outside);
        const __m128d d1_0 = _mm_or_pd(_mm_andnot_pd(outside0, one_zero), _mm_and_pd(outside0, nan));
        const __m128d d1_1 = _mm_or_pd(_mm_andnot_pd(outside1, one_zero), _mm_and_pd(outside1, nan));
        const int refused = _mm_movemask_pd(outside);
        double *row = results + 6 * i;
        /* Lanes are interleaved back so each point's six doubles are contiguous: row is point i,
           row + 6 point i + 1. */
        _mm_storeu_pd(row, _mm_unpacklo_pd(f1, f2));
        _mm_storeu_pd(row + 6, _mm_unpackhi_pd(f1, f2));
        _mm_storeu_pd(row + 2, d1_0);
        _mm_storeu_pd(row + 8, d1_1);
        _mm_storeu_pd(row + 4, _mm_unpacklo_pd(d21, d22));
        _mm_storeu_pd(row + 10, _mm_unpackhi_pd(d21, d22));
        verdicts[i] = (unsigned char)(refused & 1);
        verdicts[i + 1] = (unsigned char)(refused >> 1);
    }
    /* count - i is 0 or 1 here; an odd last point takes the scalar path. */
    plain_loop(count - i, points + 2 * i, verdicts + i, results + 6 * i);
    return 1;
#else
    (void)count;
    (void)points;
    (void)verdicts;
    (void)results;
    /* same_bits_as_the_library calls this with count 0 and skips the SSE2 way on this 0. */
    return 0;
#endif
}

void write_only(size_t count, double *results)
{
    size_t i;
    /* The stores never read points, so the time is only the 48 bytes written a point. */
    for (i = 0; i < count; ++i) {
        double *out = results + 6 * i;
        out[0] = 0.5;
        out[1] = 3.5;
        out[2] = 1.0;
        out[3] = 0.0;
        out[4] = -1.5;
        out[5] = 7.5;
    }
}
