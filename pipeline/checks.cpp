/*
 * Judges a finished run by comparing its results with the simulated sky, with fixed limits or with
 * the transport's own counts. Each check reads the results without changing them and yields a
 * name, a verdict and a sentence with the measured numbers, so a failure can be understood from
 * the report alone. The checks do not depend on one another, and evaluate lists them in a fixed
 * order.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report.h"
#include "text_format.h"
#include "truth.h"

namespace pipeline {

namespace {

Check delay_check(const RunResults &r) {
  const double worst = largest_delay_error(r.sky, r.cal);
  return {"delays", worst <= kDelayTolerance,
          format("largest error %.3f samples over %u antennas (tolerance %.2f)", worst, r.size.nant, kDelayTolerance)};
}

Check excision_check(const RunResults &r) {
  const ExcisionScore s = score_excision(r.size, r.sky, r.cal);
  // With nothing injected there is nothing to miss, so the hit fraction counts as full and the
  // false alarms decide.
  const double hit_fraction = s.injected == 0 ? 1.0 : static_cast<double>(s.hits) / static_cast<double>(s.injected);
  const double false_fraction = static_cast<double>(s.false_alarms) / static_cast<double>(s.total - s.injected);
  return {"excision", hit_fraction >= kMinExcisedFraction && false_fraction <= kMaxFalseAlarmFraction,
          format("%llu of %llu injected windows excised, %llu false alarms in %llu clean windows (%.2f%%)",
                 static_cast<unsigned long long>(s.hits), static_cast<unsigned long long>(s.injected),
                 static_cast<unsigned long long>(s.false_alarms),
                 static_cast<unsigned long long>(s.total - s.injected), 100.0 * false_fraction)};
}

Check fan_beam_check(const RunResults &r) {
  const uint32_t best = brightest_beam(r.beams);
  // Directions span 2, so 128 beams would lie 0.0156 apart. A source between two beams is at most
  // half a step from the nearer one; allowing a whole step also accepts its neighbour.
  const double step = 2.0 / Processing::kBeams;
  const double off = std::abs(beam_direction(best) - r.sky.source_direction);
  return {"fan beam", off <= step,
          format("brightest beam %u at direction %.3f, source at %.3f (grid step %.4f)", best, beam_direction(best),
                 r.sky.source_direction, step)};
}

Check tied_beam_check(const RunResults &r) {
  const double ratio = r.beams.tied_on_power / r.beams.tied_off_power;
  return {"tied beam", ratio >= kMinTiedOnOff,
          format("on-source power %.4g, off-source (direction %.3f) %.4g: ratio %.2f (at least %.1f)",
                 r.beams.tied_on_power, r.beams.off_direction, r.beams.tied_off_power, ratio, kMinTiedOnOff)};
}

Check packet_check(const RunResults &r) {
  const TransportStats &t = r.transport;
  // Packets out of order or duplicated do not fail the check by themselves. The loss is reported
  // against the packets the layout calls for, not against those sent.
  return {"packets", t.lost == 0 && t.malformed == 0,
          format("%llu sent, %llu received, %llu lost of %llu", static_cast<unsigned long long>(t.sent),
                 static_cast<unsigned long long>(t.received), static_cast<unsigned long long>(t.lost),
                 static_cast<unsigned long long>(t.layout.packets))};
}

Check product_check(const RunResults &r) {
  const ProductCheck &p = r.products;
  // Tools that did not run count as a failure, not as a check left out.
  if (!p.done) return {"product tools", false, "the tools did not run (see Problems)"};
  // The sum has to agree exactly, while the scrunch may differ by a relative 1e-5.
  return {"product tools", p.sum_max_difference == 0.0 && p.scrunch_max_relative <= 1e-5,
          format("sum of blocks differs by %.3g, frequency scrunch by %.3g (relative)", p.sum_max_difference,
                 p.scrunch_max_relative)};
}

}  // namespace

std::vector<Check> evaluate(const RunResults &r) {
  return {delay_check(r),  excision_check(r), fan_beam_check(r), tied_beam_check(r), pulsar_check(r),
          fan_pulsar_check(r), packet_check(r), product_check(r)};
}

}  // namespace pipeline
