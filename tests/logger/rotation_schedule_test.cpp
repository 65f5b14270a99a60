// SPDX-License-Identifier: GPL-3.0-or-later
// When files start, against a fake clock: from a given moment, the next few starts in a given
// zone and period, across daylight-saving changes forward and back.
#include "logger/rotation_schedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/logger/local_zone.h"

namespace logger {
namespace {

using testing::LocalZone;
using testing::Utc;
using testing::UtcText;

struct ScheduleCase {
    const char* name;
    const char* zone;
    std::int64_t period;
    const char* from;                 // UTC
    std::vector<const char*> starts;  // the next starts after `from`, UTC
};
void PrintTo(const ScheduleCase& c, std::ostream* out) {
    *out << c.name;
}

class RotationSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(RotationSchedule, StartsAtRoundLocalTimes) {
    const ScheduleCase& c = GetParam();
    LocalZone zone(c.zone);
    std::vector<std::string> starts;
    std::time_t t = Utc(c.from);
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
        t = NextRotation(t, c.period, LocalUtcOffset);
        starts.push_back(UtcText(t));
    }
    EXPECT_EQ(starts, std::vector<std::string>(c.starts.begin(), c.starts.end()));
}

constexpr std::int64_t kMinute = 60, kHour = 3600, kDay = 86400;

INSTANTIATE_TEST_SUITE_P(
    Table, RotationSchedule,
    ::testing::Values(
        ScheduleCase{"EveryTwoSeconds",
                     "UTC0",
                     2,
                     "2026-05-01 10:00:03",
                     {"2026-05-01 10:00:04", "2026-05-01 10:00:06", "2026-05-01 10:00:08"}},
        // From a round time itself: the next one, not the same.
        ScheduleCase{"HourFromAFullHour",
                     "UTC0",
                     kHour,
                     "2026-05-01 10:00:00",
                     {"2026-05-01 11:00:00", "2026-05-01 12:00:00"}},
        ScheduleCase{"TenMinutesInBerlin",
                     testing::kBerlin,
                     10 * kMinute,
                     "2026-05-01 10:07:59",
                     {"2026-05-01 10:10:00", "2026-05-01 10:20:00"}},
        // Full hours of a +05:30 zone are at half past in UTC.
        ScheduleCase{"HourInKolkata",
                     testing::kKolkata,
                     kHour,
                     "2026-05-01 10:00:00",
                     {"2026-05-01 10:30:00", "2026-05-01 11:30:00"}},
        ScheduleCase{"DayInKolkata",
                     testing::kKolkata,
                     kDay,
                     "2026-05-01 10:00:00",
                     {"2026-05-01 18:30:00", "2026-05-02 18:30:00"}},
        // 7 minutes do not divide a day: the count starts again at each local midnight.
        ScheduleCase{"SevenMinutesOverMidnight",
                     testing::kBerlin,
                     7 * kMinute,
                     "2026-05-01 21:50:00",
                     {"2026-05-01 21:55:00", "2026-05-01 22:00:00", "2026-05-01 22:07:00"}},
        // Berlin, 2026-03-29: 02:00 CET does not happen, 03:00 CEST follows 01:59:59 CET. The
        // file of 01:00 CET ends at the jump; files keep an hour of real time.
        ScheduleCase{"HourAcrossSpringForward",
                     testing::kBerlin,
                     kHour,
                     "2026-03-28 23:30:00",
                     {"2026-03-29 00:00:00", "2026-03-29 01:00:00", "2026-03-29 02:00:00"}},
        // Two hours: 02:00 is jumped over, so the file starts at the jump (03:00 CEST).
        ScheduleCase{"TwoHoursAcrossSpringForward",
                     testing::kBerlin,
                     2 * kHour,
                     "2026-03-28 23:30:00",
                     {"2026-03-29 01:00:00", "2026-03-29 02:00:00", "2026-03-29 04:00:00"}},
        // 2026-10-25: 02:00 to 03:00 happens twice, CEST then CET; each full hour starts a file.
        ScheduleCase{"HourAcrossFallBack",
                     testing::kBerlin,
                     kHour,
                     "2026-10-24 23:30:00",
                     {"2026-10-25 00:00:00", "2026-10-25 01:00:00", "2026-10-25 02:00:00"}},
        ScheduleCase{"TenMinutesThroughTheRepeatedHour",
                     testing::kBerlin,
                     10 * kMinute,
                     "2026-10-25 00:45:00",
                     {"2026-10-25 00:50:00", "2026-10-25 01:00:00", "2026-10-25 01:10:00"}},
        // A day of 23 hours and one of 25, at local midnight.
        ScheduleCase{"DaysAcrossSpringForward",
                     testing::kBerlin,
                     kDay,
                     "2026-03-28 12:00:00",
                     {"2026-03-28 23:00:00", "2026-03-29 22:00:00", "2026-03-30 22:00:00"}},
        ScheduleCase{"DaysAcrossFallBack",
                     testing::kBerlin,
                     kDay,
                     "2026-10-24 12:00:00",
                     {"2026-10-24 22:00:00", "2026-10-25 23:00:00"}},
        ScheduleCase{"DaysInNewYorkAcrossFallBack",
                     testing::kNewYork,
                     kDay,
                     "2026-10-31 12:00:00",
                     {"2026-11-01 04:00:00", "2026-11-02 05:00:00"}},
        // Lord Howe goes back half an hour at 02:00 (+11) to 01:30 (+10:30): no full hour at
        // the change, so the file of 01:00 lasts an hour and a half.
        ScheduleCase{"HourOnLordHoweAcrossHalfHourBack",
                     testing::kLordHowe,
                     kHour,
                     "2026-04-04 13:30:00",
                     {"2026-04-04 14:00:00", "2026-04-04 15:30:00", "2026-04-04 16:30:00"}},
        // Midnight is skipped: the day's file starts at the jump to 01:00.
        ScheduleCase{"DayWithoutAMidnight",
                     testing::kNoMidnight,
                     kDay,
                     "2026-09-05 12:00:00",
                     {"2026-09-06 04:00:00", "2026-09-07 03:00:00"}},
        // Whole days count from 1970-01-01 on the local calendar: 2026-05-02 is day 20575.
        ScheduleCase{"EveryFiveDays",
                     "UTC0",
                     5 * kDay,
                     "2026-05-01 10:00:00",
                     {"2026-05-02 00:00:00", "2026-05-07 00:00:00"}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace logger
