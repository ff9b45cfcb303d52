// Rust's release train, the one calendar the tools date compilers by.
//
// Stable 1.0 came out on Friday 2015-05-15, and every six weeks since then, on Thursdays, a new
// minor release: 1.N on 2015-05-14 plus 6N weeks (1.56 on 2021-10-21, 1.95 on 2026-04-16). On the
// day 1.N is released, 1.(N+1) branches from master to beta and master takes 1.(N+2): so the
// betas of 1.N are those of the six weeks from the release of 1.(N-1) to that of 1.N, and its
// nightlies those of the six weeks before, from the release of 1.(N-2) to that of 1.(N-1). Days
// are numbered as `time::day_of` numbers them, from 1970-01-01; minors are signed so that the
// train can be read before 1.0 and past 1.65535 without wrapping.
#pragma once

#include <cstdint>

namespace tolvane::train {

// A run of days, both ends included.
struct Days {
  int64_t first;
  int64_t last;
};

// The day 1.minor is released: 2015-05-14 plus 6 * minor weeks.
int64_t release_day(int64_t minor);

// The days on which the beta channel carries 1.minor.
Days beta_days(int64_t minor);

// The days on which the nightly channel carries 1.minor.
Days nightly_days(int64_t minor);

// The days a nightly of 1.minor can be dated, as the tools take the supported compilers: from a
// week before its `nightly_days` begin to a week after the release of 1.(minor - 1) that ends
// them, since the day of the version bump has varied by a few days either way (near a boundary a
// date counts for both versions). 1.0's reach back to 0000-01-01, the first day a date can name.
Days nightly_dates(int64_t minor);

// The minor version the nightly channel carries on `day`, negative before 1.0's nightlies began.
int64_t nightly_minor(int64_t day);

// The newest minor version released by `day` (the release day counts), negative before 1.0.
int64_t released_minor(int64_t day);

}  // namespace tolvane::train
