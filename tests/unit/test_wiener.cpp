// The Wiener filter design: index schemes, right-hand sides, the solution of
// the normal equations and the normalised filter.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "common/threadpool.h"
#include "filter/matrix.h"
#include "support/blur_model.h"
#include "support/wiener_reference.h"

namespace
{

// One design problem. radius and gauss shape the blur kernel, the other fields go to the solver.
// The tables below fill it by position, so the order of the fields matters: {3, 1.5, 0.8, 0.7,
// 0.02, 0.0} has noise 0.02 and kappa 0.
struct Settings
{
  int m;
  double radius, gauss, rho, noise, kappa;
};

// For matrices the design functions return by pointer. A CMat declared as a local variable takes
// finish_c_mat alone, because its struct did not come from the heap.
void free_c_mat(CMat *mat)
{
  finish_c_mat(mat);
  g_free(mat);
}

using wiener_reference::Tables;

// Noise is not passed on: the tables leave it out, and normal_equation_residual adds it as the
// diagonal term.
Tables reference_tables(CMat *h, const Settings &s)
{
  return wiener_reference::tables(h, s.m, s.rho, s.kappa);
}

// Largest residual of the normal equations, relative to the size of their
// terms.
double normal_equation_residual(const Tables &t, CMat *g, double noise)
{
  // One equation for each (x1, y1): noise * g(x1, y1) plus the sum of q(x1 - x2, y1 - y2) * g(x2,
  // y2) must equal p(x1, y1). The differences reach 2m either way, so q is read over a wider range
  // than g.
  const int m = t.m;
  double worst = 0;
  for (int y1 = -m; y1 <= m; y1++)
    for (int x1 = -m; x1 <= m; x1++)
      {
        // scale adds up absolute values, so terms that cancel in lhs still count and the residual
        // is measured against the rounding error such a sum can carry.
        double lhs = noise * c_mat_elt(g, x1, y1), scale = std::abs(lhs) + std::abs(t.pv(x1, y1));
        for (int y2 = -m; y2 <= m; y2++)
          for (int x2 = -m; x2 <= m; x2++)
            {
              const double term = t.qv(x1 - x2, y1 - y2) * c_mat_elt(g, x2, y2);
              lhs += term;
              scale += std::abs(term);
            }
        worst = std::max(worst, std::abs(lhs - t.pv(x1, y1)) / scale);
      }
  return worst;
}

double filter_sum(CMat *g)
{
  double sum = 0;
  for (int i = 0; i < g->row_stride * g->row_stride; i++)
    sum += g->data[i];
  return sum;
}

// Half sizes run from 0 to 5. One row has rho 0, one a kappa other than 0, and the first and last
// have a radius greater than m. Noise is above zero in all of them; the noiseless system has its
// own test.
const Settings design_cases[] = {
    {0, 1.0, 0.0, 0.5, 0.01, 0.0}, {1, 1.0, 0.0, 0.5, 0.01, 0.0},
    {3, 1.5, 0.8, 0.7, 0.02, 0.0}, {4, 2.0, 0.0, 0.9, 0.001, 0.0},
    {3, 0.6, 1.3, 0.0, 0.05, 0.0}, {3, 1.2, 0.5, 0.4, 0.01, 0.25},
    {5, 1.0, 0.0, 0.5, 0.01, 0.0}, {2, 3.5, 0.0, 0.95, 0.0001, 0.0},
};

}  // namespace

TEST(IndexSchemes, FullIndexIsXMajor)
{
  // The index is (x + m) * (2m + 1) + (y + m). For (0, 1) with m = 1 that is 1 * 3 + 2 = 5; with x
  // and y exchanged it would be 7, which the next line expects for (1, 0).
  EXPECT_EQ(as_idx(0, 1, 1), 5);
  EXPECT_EQ(as_idx(1, 0, 1), 7);
  EXPECT_EQ(as_idx(-3, -3, 3), 0);
  EXPECT_EQ(as_idx(3, 3, 3), 48);
  EXPECT_EQ(as_idx(0, 0, 0), 0);
}

TEST(IndexSchemes, FoldedIndexNumbersTheRepresentatives)
{
  // With lo and hi the smaller and larger of |x| and |y|, the index is hi * (hi + 1) / 2 + lo: (1,
  // 2) gives 3 + 1 = 4.
  const int expected[][3] = {{0, 0, 0}, {0, 1, 1}, {1, 1, 2}, {0, 2, 3},
                             {1, 2, 4}, {2, 2, 5}, {0, 3, 6}};
  for (const auto &e : expected)
    EXPECT_EQ(as_cidx(e[0], e[1]), e[2]) << e[0] << "," << e[1];
  // The first index past half size m is also the number of unknowns of the folded system: for m =
  // 2, as_cidx(3, 0) = 6.
  const int counts[] = {1, 3, 6, 10, 15, 21};
  for (int m = 0; m <= 5; m++)
    EXPECT_EQ(as_cidx(m + 1, 0), counts[m]);

  // The eight images of a point share its index; representatives are distinct.
  std::set<int> seen;
  const int m = 6;
  for (int y = 0; y <= m; y++)
    for (int x = 0; x <= y; x++)
      {
        const int i = as_cidx(x, y);
        EXPECT_TRUE(seen.insert(i).second);
        for (int sx : {-1, 1})
          for (int sy : {-1, 1})
            {
              EXPECT_EQ(as_cidx(sx * x, sy * y), i);
              EXPECT_EQ(as_cidx(sy * y, sx * x), i);
            }
      }
  // The loops visit 28 representatives for m = 6. They are distinct, so a largest index of 27
  // means the numbering has no gaps, provided none is negative.
  EXPECT_EQ(*seen.rbegin(), as_cidx(m + 1, 0) - 1);
}

TEST(RightHandSides, CopyOutAndBack)
{
  // 100 * x + y differs for every element, so a wrong position shows in the value. p has half size
  // 6 and thus longer rows than the 5 x 5 block copied from its centre.
  const int m = 2;
  CMat p;
  init_c_mat(&p, 3 * m);
  for (int y = -3 * m; y <= 3 * m; y++)
    for (int x = -3 * m; x <= 3 * m; x++)
      *c_mat_eltptr(&p, x, y) = 100 * x + y;

  Mat *full = copy_vec(&p, m);
  ASSERT_EQ(full->rows, 25);
  ASSERT_EQ(full->cols, 1);
  EXPECT_EQ(mat_elt(full, as_idx(1, -2, m), 0), 98.0);
  CMat *back = copy_vec2mat(full, m);
  ASSERT_EQ(back->half_size, m);
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      EXPECT_EQ(c_mat_elt(back, x, y), c_mat_elt(&p, x, y));

  // Only elements with 0 <= x <= y are taken, which leaves 6 of 25 for m = 2.
  Mat *folded = copy_cvec(&p, m);
  ASSERT_EQ(folded->rows, 6);
  ASSERT_EQ(folded->cols, 1);
  for (int y = 0; y <= m; y++)
    for (int x = 0; x <= y; x++)
      EXPECT_EQ(mat_elt(folded, as_cidx(x, y), 0), 100.0 * x + y);
  CMat *spread = copy_cvec2mat(folded, m);
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      {
        // p itself is not symmetric, so the result shows which of the eight images was read: (2,
        // -1) must hold 102, from p(1, 2), and not its own 199.
        const int lo = std::min(std::abs(x), std::abs(y)), hi = std::max(std::abs(x), std::abs(y));
        EXPECT_EQ(c_mat_elt(spread, x, y), 100.0 * lo + hi) << x << "," << y;
      }

  finish_and_free_matrix(full);
  finish_and_free_matrix(folded);
  free_c_mat(back);
  free_c_mat(spread);
  finish_c_mat(&p);
}

TEST(Solver, SolvesTheNormalEquationsInBothSchemes)
{
  for (const Settings &s : design_cases)
    {
      CMat h;
      make_blur(&h, s.m, s.radius, s.gauss);
      const Tables t = reference_tables(&h, s);
      for (int symmetric : {0, 1})
        {
          // compute_g is tested here because its result is not yet scaled to unit sum; scaling
          // would break the equations, whose right-hand side is fixed.
          CMat *g = compute_g(&h, s.m, s.rho, s.noise, s.kappa, symmetric);
          ASSERT_EQ(g->half_size, s.m);
          // All (2m + 1)² equations are checked for the folded scheme too, though it solves for
          // fewer unknowns: 10 against 49 for m = 3.
          EXPECT_LT(normal_equation_residual(t, g, s.noise), 1e-13)
              << "m " << s.m << " radius " << s.radius << " symmetric " << symmetric;
          free_c_mat(g);
        }
      finish_c_mat(&h);
    }
}

TEST(Solver, FullSchemeServesAnyKernel)
{
  std::mt19937 random(3);
  std::uniform_real_distribution<double> values(0, 1);
  // radius and gauss stay 0 because the kernel is filled with random weights directly. It lacks
  // the eightfold symmetry that folding relies on, so only the full scheme is run.
  const Settings s = {3, 0, 0, 0.6, 0.02, 0.0};
  CMat h;
  init_c_mat(&h, s.m);
  for (int i = 0; i < h.row_stride * h.row_stride; i++)
    h.data[i] = values(random);
  const Tables t = reference_tables(&h, s);
  CMat *g = compute_g(&h, s.m, s.rho, s.noise, s.kappa, 0);
  EXPECT_LT(normal_equation_residual(t, g, s.noise), 1e-13);
  free_c_mat(g);
  finish_c_mat(&h);
}

TEST(Solver, FoldedAndFullSchemesAgree)
{
  for (const Settings &s : design_cases)
    {
      CMat h;
      make_blur(&h, s.m, s.radius, s.gauss);
      CMat *folded = compute_g_matrix(&h, s.m, s.rho, s.noise, s.kappa, 1);
      CMat *full = compute_g_matrix(&h, s.m, s.rho, s.noise, s.kappa, 0);
      ASSERT_NE(folded, nullptr);
      ASSERT_NE(full, nullptr);
      double peak = 0, diff = 0;
      for (int i = 0; i < full->row_stride * full->row_stride; i++)
        {
          peak = std::max(peak, std::abs(full->data[i]));
          diff = std::max(diff, std::abs(full->data[i] - folded->data[i]));
        }
      // The bound scales with the largest element of the full solution. The comparison is strict,
      // so two all-zero filters would fail as well.
      EXPECT_LT(diff, 1e-10 * peak) << "m " << s.m << " radius " << s.radius;
      free_c_mat(folded);
      free_c_mat(full);
      finish_c_mat(&h);
    }
}

TEST(Filter, UnitSumAndTheEightSymmetries)
{
  for (const Settings &s : design_cases)
    {
      CMat h;
      make_blur(&h, s.m, s.radius, s.gauss);
      CMat *g = compute_g_matrix(&h, s.m, s.rho, s.noise, s.kappa, 1);
      ASSERT_NE(g, nullptr);
      EXPECT_NEAR(filter_sum(g), 1.0, 1e-12);
      for (int y = -s.m; y <= s.m; y++)
        for (int x = -s.m; x <= s.m; x++)
          {
            const double v = c_mat_elt(g, x, y);
            EXPECT_TRUE(std::isfinite(v));
            for (int sx : {-1, 1})
              for (int sy : {-1, 1})
                {
                  // Exact equality is meant: the folded scheme spreads one value over all images
                  // of a point. The sum above passes through rounding and needs a tolerance.
                  EXPECT_EQ(c_mat_elt(g, sx * x, sy * y), v);
                  EXPECT_EQ(c_mat_elt(g, sy * y, sx * x), v);
                }
          }
      free_c_mat(g);
      finish_c_mat(&h);
    }
}

TEST(Filter, SingleElementForHalfSizeZero)
{
  for (int symmetric : {0, 1})
    for (double radius : {0.0, 0.3, 2.0})
      {
        CMat h;
        make_blur(&h, 0, radius, 0.7);
        CMat *g = compute_g_matrix(&h, 0, 0.5, 0.01, 0.0, symmetric);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->row_stride, 1);
        // The sum of a single element is the element itself, so unit sum leaves 1 whatever the
        // blur or the scheme.
        EXPECT_EQ(g->data[0], 1.0);
        free_c_mat(g);
        finish_c_mat(&h);
      }
}

TEST(Filter, NoBlurAndNoNoiseGivesTheUnitImpulse)
{
  for (int symmetric : {0, 1})
    for (double rho : {0.2, 0.5, 0.9})
      {
        const int m = 3;
        CMat h;
        make_blur(&h, m, 0.0, 0.0);
        CMat *g = compute_g_matrix(&h, m, rho, 0.0, 0.0, symmetric);
        ASSERT_NE(g, nullptr);
        // With g = 1 at the centre and 0 elsewhere the left side reduces to q(x1, y1), which
        // without blur equals p(x1, y1). The impulse therefore solves the system for any rho.
        for (int y = -m; y <= m; y++)
          for (int x = -m; x <= m; x++)
            EXPECT_NEAR(c_mat_elt(g, x, y), x == 0 && y == 0 ? 1.0 : 0.0, 1e-12) << x << "," << y;
        // g is reused for the second design, so the first result is released here; h serves both.
        free_c_mat(g);

        // Noise trades sharpness for smoothing, but the gain stays one.
        g = compute_g_matrix(&h, m, rho, 0.1, 0.0, symmetric);
        ASSERT_NE(g, nullptr);
        EXPECT_NEAR(filter_sum(g), 1.0, 1e-12);
        EXPECT_LT(c_mat_elt(g, 0, 0), 1.0);
        free_c_mat(g);
        finish_c_mat(&h);
      }
}

TEST(Filter, NoUsableFilterGivesNull)
{
  struct Case
  {
    bool zero_kernel;
    double rho, noise;
  } cases[] = {
      {true, 0.5, 0.01},    // the solution is all zero
      {true, 0.5, 0.0},     // a singular system with a zero right-hand side
      {false, -0.5, 0.01},  // pow of a negative base: NaN tables
  };
  for (const Case &c : cases)
    for (int symmetric : {0, 1})
      {
        const int m = 2;
        CMat h;
        if (c.zero_kernel)
          init_c_mat(&h, m);
        else
          make_blur(&h, m, 1.0, 0.0);
        // Null is the expected result, so there is no filter to release, only h.
        EXPECT_EQ(compute_g_matrix(&h, m, c.rho, c.noise, 0.0, symmetric), nullptr)
            << c.zero_kernel << " " << c.rho << " " << c.noise;
        finish_c_mat(&h);
      }
}

// The tables and the folded system are shared out over the pool from about
// this size on; every element must still be summed by one thread in one order.
// The reference is the design on the calling thread alone.
class DesignThreads : public ::testing::Test
{
protected:
  // The thread count belongs to the whole pool and outlives a test, so it is put back even when an
  // assertion ends the test early.
  void SetUp() override { threads_before = thread_pool_threads(); }
  void TearDown() override { thread_pool_set_threads(threads_before); }

  int threads_before = 0;
};

// One design run from kernel to filter. The elements are returned as a copy, and an empty vector
// stands for no filter.
struct Design
{
  Settings s;
  int symmetric;

  std::vector<double> run() const
  {
    CMat h;
    make_blur(&h, s.m, s.radius, s.gauss);
    CMat *g = compute_g_matrix(&h, s.m, s.rho, s.noise, s.kappa, symmetric);
    finish_c_mat(&h);
    if (!g)
      return {};
    std::vector<double> values(g->data, g->data + g->row_stride * g->row_stride);
    free_c_mat(g);
    return values;
  }
};

// Stricter than ==, which takes 0.0 and -0.0 as equal. Comparing the sizes first keeps memcmp
// within both arrays.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Tasks that hold every worker until the design beside them is done, as a
// long rendering does when its progress closure asks for a new filter.
struct BusyPool
{
  // Set once and never reset, so each batch needs a BusyPool of its own, which must outlive the
  // tasks that poll it.
  std::atomic<bool> release{false};

  static void hold(void *data, int)
  {
    BusyPool *busy = static_cast<BusyPool *>(data);
    while (!busy->release.load())
      std::this_thread::yield();
  }
};

TEST_F(DesignThreads, SameBitsOnAnyNumberOfThreadsAndBesideARendering)
{
  // The systems have 91 and 190 unknowns folded, (m + 1)(m + 2) / 2, and 625 in the full scheme,
  // (2m + 1)².
  const Design designs[] = {
      {{12, 1.5, 1.0, 0.9, 0.01, 0.0}, 1},
      {{18, 4.0, 0.0, 0.5, 0.0, 0.0}, 1},
      {{12, 1.5, 0.0, 0.5, 1.0, 0.1}, 0},
  };
  for (const Design &d : designs)
    {
      SCOPED_TRACE(::testing::Message() << "m " << d.s.m << " symmetric " << d.symmetric);
      thread_pool_set_threads(1);
      const std::vector<double> alone = d.run();
      // Two empty results would compare as equal, so the reference must hold a filter.
      ASSERT_FALSE(alone.empty());
      for (int threads : {2, 5})
        {
          thread_pool_set_threads(threads);
          EXPECT_TRUE(same_bits(alone, d.run())) << threads << " threads";
        }

      BusyPool busy;
      PoolBatch rendering;
      // The pool is still set to 5 threads from the loop above, hence five holding tasks.
      pool_batch_start(&rendering, BusyPool::hold, &busy, 5);
      // The tasks are released only after this returns, so a design that waited for a worker would
      // hang the test.
      const std::vector<double> beside = d.run();
      // Release has to come before the finish, since the tasks spin until they see it.
      busy.release.store(true);
      pool_batch_finish(&rendering);
      EXPECT_TRUE(same_bits(alone, beside)) << "beside a batch holding the workers";
    }
}

TEST(FilterDeathTest, NegativeHalfSizeIsFatal)
{
  CMat h;
  init_c_mat(&h, 0);
  // The statement runs in a child process, so h is still intact here and is released afterwards.
  // The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(compute_g(&h, -1, 0.5, 0.01, 0.0, 1), "assertion failed: \\(m >= 0\\)");
  finish_c_mat(&h);
}
