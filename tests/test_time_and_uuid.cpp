// Calendar dates and times and the version-5 UUIDs: the date check the
// quality control and the netCDF files share, the observation time in
// seconds, its ISO text, the creation time of a run, and UUIDs as Python
// makes them.
#include <gtest/gtest.h>

#include <string>

#include "core/TimeAndUuid.h"

TEST(TimeAndUuid, UuidVersion5AsPythonsUuid5)
{
    // uuid.uuid5(uuid.NAMESPACE_URL, name) of Python's standard library;
    // the lengths 39 to 48 and 111 put the SHA-1 padding on each side of a
    // block's end.
    const struct {
        std::string name;
        const char* uuid;
    } cases[] = {
        {"", "1b4db7eb-4057-5ddf-91e0-36dec72071f5"},
        {"python.org", "7af94e2b-4dd9-50f0-9c9a-8a48519bdef0"},
        {"|||||", "0997ba77-43a1-5951-a34e-3956ca0cc2f7"},
        {"ZZ99|||||", "ac4cffc3-fa64-56f9-981d-8047fb082e1b"},
        {"ZZ99|2026-12-14T16:45:00Z|-12.34560|45.67890|125DED2E|FA45960C", "b0d8ba97-d23f-5060-9caf-e1701038fab9"},
        {std::string(39, 'a'), "615eac0e-03db-567b-8580-916c1aca1cc2"},
        {std::string(40, 'a'), "c5c985c8-6875-5a42-b6e3-2872703afed4"},
        {std::string(47, 'a'), "60100e11-180f-59cb-911f-bdb3aa734c9d"},
        {std::string(48, 'a'), "aa33c522-9edc-58a5-b5af-e2a12995886e"},
        {std::string(111, 'a'), "30d5a62f-5637-5d08-92c9-88a78408222d"},
        {std::string(200, 'x'), "cd3580b9-d244-586a-8077-74317319b48d"},
    };
    for (const auto& c : cases) EXPECT_EQ(UuidV5Url(c.name), c.uuid) << c.name.size() << " characters";
}

TEST(TimeAndUuid, ObservationTimeFromTheFields)
{
    const struct {
        int year, month, day, hour, minute;
        bool valid;
        long long seconds;
    } cases[] = {
        {1970, 1, 1, 0, 0, true, 0},
        {2026, 12, 14, 16, 45, true, 1797266700},
        {2024, 2, 29, 23, 59, true, 1709251140},
        {2000, 2, 29, 0, 0, true, 951782400},
        {1700, 1, 1, 0, 0, true, -8520336000},
        {4094, 12, 31, 23, 59, true, 67058582340},
        {2025, 2, 29, 0, 0, false, 0},  // not a leap year
        {1900, 2, 29, 0, 0, false, 0},  // nor this one
        {2026, 4, 31, 0, 0, false, 0},
        {1699, 12, 31, 0, 0, false, 0},
        {2026, 13, 1, 0, 0, false, 0},
        {2026, 0, 1, 0, 0, false, 0},
        {2026, 1, 0, 0, 0, false, 0},
        {-1, 1, 1, 0, 0, false, 0},
        {2026, -1, 1, 0, 0, false, 0},
        {2026, 1, -1, 0, 0, false, 0},
        {2026, 1, 1, -1, 0, false, 0},  // a missing hour or minute is a missing time
        {2026, 1, 1, 0, -1, false, 0},
        {2026, 1, 1, 24, 0, false, 0},
        {2026, 1, 1, 0, 60, false, 0},
    };
    for (const auto& c : cases) {
        long long seconds = -12345;
        bool valid = ObservationSeconds(c.year, c.month, c.day, c.hour, c.minute, &seconds);
        EXPECT_EQ(valid, c.valid) << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
        if (c.valid) {
            EXPECT_EQ(seconds, c.seconds) << c.year << "-" << c.month << "-" << c.day;
        }
        // The date alone: every date of the table with a time of day that
        // cannot be is valid.
        const bool timeOfDay = c.hour >= 0 && c.hour <= 23 && c.minute >= 0 && c.minute <= 59;
        EXPECT_EQ(ValidDate(c.year, c.month, c.day), c.valid || !timeOfDay)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(TimeAndUuid, IsoTime)
{
    EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoTime(1797266700), "2026-12-14T16:45:00Z");
    EXPECT_EQ(IsoTime(951868799), "2000-02-29T23:59:59Z");
    EXPECT_EQ(IsoTime(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(IsoTime(-8520336000), "1700-01-01T00:00:00Z");
    EXPECT_EQ(IsoTime(253402300799LL), "9999-12-31T23:59:59Z");
}

TEST(TimeAndUuid, CreationTimeFromSourceDateEpoch)
{
    const long long now = 1797266700;
    const struct {
        const char* text;
        long long time;
        bool problem;
    } cases[] = {
        {nullptr, now, false},
        {"", now, false},
        {"0", 0, false},
        {"1767225600", 1767225600, false},
        {"253402300799", 253402300799LL, false},
        {"253402300800", now, true},  // beyond the year 9999
        {"99999999999999999999999", now, true},
        {"-5", now, true},
        {"12a", now, true},
        {" 12", now, true},
        {"yesterday", now, true},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(CreationTime(c.text, now, &problem), c.time) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(!problem.empty(), c.problem) << (c.text ? c.text : "(unset)");
        if (c.problem) {
            EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
        }
    }
}
