// A finished inflection-point search is kept: asking again gives what a
// fresh search over the same state gives, accepted or not, and any change
// to what the search reads makes it run again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/jjvv_1.h"

namespace {

// The tests drive two of these alike. The one that remembers may answer from its kept search while
// the other always searches, so a difference between them means a kept result outlived a change in
// its input.
class Searcher : public JJVV {
public:
    using JJVV::Inflection;
    using JJVV::InflectComp;

    explicit Searcher(int inst, bool remember) : remember_(remember) { SetInstType(inst); }
    bool Search()
    {
        // The reference object forgets before every search, so it always
        // runs the selections again.
        if (!remember_) ForgetInflectionSearch();
        return ComputeInflectionPoints();
    }

private:
    bool remember_;
};

// Blocks of ten samples jump between 5 and 30 degrees, so no small selection of points can follow
// the curve.
std::vector<float> Rough(int n)
{
    std::vector<float> t;
    for (int i = 0; i < n; ++i) t.push_back(i % 20 < 10 ? 5.0f : 30.0f);
    return t;
}

// Blocks of eight samples differ by only 0.4 degrees, small enough for a search to succeed once
// its tolerance has grown.
std::vector<float> Steps(int n)
{
    std::vector<float> t;
    for (int i = 0; i < n; ++i) t.push_back(i % 16 < 8 ? 20.0f : 20.4f);
    return t;
}

// A straight line: 1200 samples run from 25 down to about 13 degrees.
std::vector<float> Falling(int n)
{
    std::vector<float> t;
    for (int i = 0; i < n; ++i) t.push_back(25.0f - 0.01f * static_cast<float>(i));
    return t;
}

void Add(JJVV& r, const std::vector<float>& temps)
{
    for (float t : temps) r.AddNewTemp(t);
}

// What a search leaves to be seen.
struct Outcome {
    bool result;
    bool comp;
    int tail;
    bool tailsRemoved;
    std::vector<int> depths;
    std::vector<float> temps;
};

// The points are copied out, so a later search on the same object cannot change an outcome already
// taken.
Outcome Search(Searcher& r)
{
    Outcome o;
    o.result = r.Search();
    o.comp = r.InflectComp;
    o.tail = r.GetTailDepth();
    o.tailsRemoved = r.TailsRemoved();
    for (const DepTemp& p : r.Inflection) {
        o.depths.push_back(p.Depth);
        o.temps.push_back(p.Temp);
    }
    return o;
}

// Floats are compared exactly on purpose. Both objects do the same arithmetic on the same samples,
// so even a difference in the last bit is a real one.
void ExpectSame(const Outcome& a, const Outcome& b, const std::string& where)
{
    EXPECT_EQ(a.result, b.result) << where;
    EXPECT_EQ(a.comp, b.comp) << where;
    EXPECT_EQ(a.tail, b.tail) << where;
    EXPECT_EQ(a.tailsRemoved, b.tailsRemoved) << where;
    EXPECT_EQ(a.depths, b.depths) << where;
    EXPECT_EQ(a.temps, b.temps) << where;
}

// A step between two searches, done alike to both objects.
struct Step {
    const char* name;
    std::function<void(Searcher&)> apply;
};

TEST(InflectionMemory, RepeatedSearchesMatchFreshOnes)
{
    struct Profile {
        const char* name;
        int inst;
        std::vector<float> temps;
    } profiles[] = {
        {"rough: every selection fails", 41, Rough(3000)},
        {"steps: accepted after growing the tolerance", 41, Steps(1500)},
        {"falling: accepted at once", 52, Falling(1200)},
        {"too shallow to search", 41, Falling(6)},
        {"no fall-rate equation", 3, Falling(500)},
    };
    // Some steps only overwrite what a search leaves behind, such as the tail depth or the
    // acceptance flag, and the next search has to put it back. Others change what a search reads,
    // and a kept result must then not be used.
    const Step steps[] = {
        {"nothing", [](Searcher&) {}},
        {"tail depth overwritten", [](Searcher& r) { r.SetTailDepth(3); }},
        {"acceptance flag overwritten", [](Searcher& r) { r.SetInflectComp(true); }},
        {"sample added", [](Searcher& r) { r.AddNewTemp(12.0f); }},
        {"one-metre value added", [](Searcher& r) { r.OneMeterAdd(10.0f); }},
        {"one-metre profile cleared", [](Searcher& r) { r.OneMeterClear(); }},
        {"one-metre profile rebuilt", [](Searcher& r) { r.CompOneMeterValues(); }},
        {"smoothed again", [](Searcher& r) { r.ApplyMedianFilter(); }},
        {"other probe", [](Searcher& r) { r.SetInstType(11); }},
        {"cleaned", [](Searcher& r) { r.CleanUpRawData(); }},
        {"cut hot at the bottom, then cleaned",
         [](Searcher& r) {
             for (int i = 0; i < 40; ++i) r.AddNewTemp(36.5f);
             r.CleanUpRawData();
         }},
        {"samples replaced",
         [](Searcher& r) {
             r.RemoveNumOfRTPoints();
             Add(r, Falling(800));
             r.CompOneMeterValues();
         }},
        {"BATHY message built", [](Searcher& r) { r.BuildJJVVMess(1); }},
    };
    for (const Profile& p : profiles) {
        for (const Step& s : steps) {
            // Each combination of profile and step gets a new pair, so no step inherits the
            // effects of the one before.
            Searcher kept(p.inst, true), fresh(p.inst, false);
            Add(kept, p.temps);
            Add(fresh, p.temps);
            std::string where = std::string(p.name) + ", then " + s.name;
            // The first search fills the memory before the step is applied. The second shows
            // whether the step was noticed, and the third whether the result kept after the step
            // is right too.
            ExpectSame(Search(kept), Search(fresh), where + " (first search)");
            s.apply(kept);
            s.apply(fresh);
            ExpectSame(Search(kept), Search(fresh), where);
            ExpectSame(Search(kept), Search(fresh), where + " (asked again)");
        }
    }
}

TEST(InflectionMemory, FailedSearchKeepsItsLastSelectionAndFlags)
{
    Searcher r(41, true);
    Add(r, Rough(3000));
    ASSERT_FALSE(r.ComputeInflectionPoints());
    int tail = r.GetTailDepth();
    std::vector<int> depths;
    for (const DepTemp& p : r.Inflection) depths.push_back(p.Depth);
    // Without a fair number of points the comparison at the end could pass on two empty lists.
    ASSERT_GE(depths.size(), 30u);

    // Both values are made wrong on purpose: the repeated call has to restore the flag and the
    // tail depth as well as return false.
    r.SetInflectComp(true);
    r.SetTailDepth(-1);
    EXPECT_FALSE(r.ComputeInflectionPoints());
    EXPECT_FALSE(r.InflectComp);
    EXPECT_EQ(r.GetTailDepth(), tail);
    // The BATHY builder asks again, as the search was not accepted.
    r.SetLat(10.0);
    r.SetLon(20.0);
    r.SetDataType(1);
    // The tail depth is spoiled once more. It would still be -1 after the message is built if the
    // builder had not asked for the search again.
    r.SetTailDepth(-1);
    EXPECT_NE(r.BuildJJVVMess(2).find("88888"), std::string::npos);
    EXPECT_EQ(r.GetTailDepth(), tail);
    std::vector<int> again;
    for (const DepTemp& p : r.Inflection) again.push_back(p.Depth);
    EXPECT_EQ(again, depths);
}

TEST(InflectionMemory, DecodingBathyTextReplacesThePoints)
{
    Searcher r(41, true);
    Add(r, Falling(1200));
    ASSERT_TRUE(r.ComputeInflectionPoints());
    ASSERT_TRUE(r.DecodeJJVV("JJVV 14126 1645/ 312346 045679 88887 05206 02253 04253 ZZ99="));
    // The two points come from the groups 02253 and 04253, and they have taken the place of those
    // found by the search above.
    EXPECT_EQ(r.GetNumInflectPts(), 2);
    // The decoded points came from text; a search runs on the samples again.
    Searcher fresh(41, false);
    Add(fresh, Falling(1200));
    ASSERT_TRUE(fresh.ComputeInflectionPoints());
    // The reference decodes the same text, so whatever else decoding sets is alike in both objects
    // and only a wrongly reused search could make them differ.
    ASSERT_TRUE(fresh.DecodeJJVV("JJVV 14126 1645/ 312346 045679 88887 05206 02253 04253 ZZ99="));
    ExpectSame(Search(r), Search(fresh), "after BATHY text");
}

}  // namespace
