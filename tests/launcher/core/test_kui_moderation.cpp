// The moderation list: the file as written, the reader's limits, and edits
// that neither forge lines nor leave a duplicate in force.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <random>

#include "binds_fixture.h"
#include "launcher/core/kui_moderation.h"

namespace {

std::string row(int i) {
    char id[40], label[64];
    int state = -1;
    if (!kui_moderation_row(i, id, sizeof id, label, sizeof label, &state)) return "<none>";
    return std::to_string(state) + " " + id + " " + label;
}

TEST(KuiModeration, TheFileAsWritten) {
    temp_dir dir;
    ASSERT_EQ(kui_moderation_load(dir.path.c_str()), 0);
    EXPECT_EQ(kui_moderation_set("u1", "Alice", 2), 1);
    EXPECT_EQ(kui_moderation_set("u2", "  Bob\r\n[blocked]\r\nu9 = Mallory ", 1), 1);
    EXPECT_EQ(kui_moderation_set("u3", "", 2), 1);
    EXPECT_EQ(slurp(dir / "moderation.ini"), std::string(kui_moderation_file_header) +
                                                 "\n[ignored]\n"
                                                 "u2 = Bob[blocked]u9 = Mallory\n"
                                                 "\n[blocked]\n"
                                                 "u1 = Alice\n"
                                                 "u3 = \n");
    ASSERT_EQ(kui_moderation_load(dir.path.c_str()), 0);
    EXPECT_EQ(kui_moderation_count(), 3);
    EXPECT_FALSE(kui_moderation_is_listed("u9"));
    EXPECT_EQ(kui_moderation_state("u2"), 1);
    EXPECT_TRUE(kui_moderation_is_blocked("u3"));
    EXPECT_FALSE(kui_moderation_is_blocked("U3"));
    EXPECT_EQ(kui_moderation_state(""), 0);
    EXPECT_EQ(kui_moderation_find(nullptr), nullptr);
    // A new label replaces the shown one; an empty one keeps it.
    EXPECT_EQ(kui_moderation_set("u2", "Robert", 2), 1);
    EXPECT_EQ(kui_moderation_set("u2", "", 1), 1);
    EXPECT_STREQ(kui_moderation_find("u2")->label, "Robert");
    EXPECT_EQ(kui_moderation_set("nobody", "x", 0), 0);
}

TEST(KuiModeration, ReaderLimitsAndOrder) {
    temp_dir dir;
    std::string text = "[blocked]\n  first = One  \r\n[other]\nskipped = x\n[ignored]\nsecond\n"
                       "  # comment\n; comment\n" + std::string(40, 'i') + " = too long\n"
                       "third = Three = 3\n= no id\nlong = " + std::string(600, 'x') + "\n[blocked]\nfirst = Again\n";
    put_file(dir / "moderation.ini", text);
    kui_moderation_load(dir.path.c_str());
    ASSERT_EQ(kui_moderation_count(), 4);
    EXPECT_EQ(row(0), "2 first One");
    EXPECT_EQ(row(1), "1 second ");
    EXPECT_EQ(row(2), "1 third Three = 3");
    EXPECT_EQ(row(3), "2 first Again");
    EXPECT_EQ(row(4), "<none>");
    // The duplicate does not stay in force once the id is set.
    EXPECT_EQ(kui_moderation_set("first", "", 0), 1);
    EXPECT_EQ(kui_moderation_count(), 2);
    EXPECT_FALSE(kui_moderation_is_listed("first"));

    // State 0 for the first of three moves the third into its place.
    temp_dir dir2;
    put_file(dir2 / "moderation.ini", "[ignored]\na = A\nb = B\nc = C\n");
    kui_moderation_load(dir2.path.c_str());
    EXPECT_EQ(kui_moderation_set("a", "", 0), 1);
    EXPECT_EQ(row(0), "1 c C");
    EXPECT_EQ(row(1), "1 b B");

    // 600 entries in the file: the first 512.
    std::string many = "[blocked]\n";
    for (int i = 0; i < 600; i++) many += "id" + std::to_string(i) + " = P" + std::to_string(i) + "\n";
    put_file(dir2 / "moderation.ini", many);
    kui_moderation_load(dir2.path.c_str());
    EXPECT_EQ(kui_moderation_count(), 512);
    EXPECT_EQ(row(511), "2 id511 P511");
    EXPECT_EQ(kui_moderation_set("new", "N", 1), -1);
    EXPECT_EQ(kui_moderation_set("id3", "N", 1), 1);
}

TEST(KuiModeration, BlockedListReportsItsFullLength) {
    temp_dir dir;
    put_file(dir / "moderation.ini", "[blocked]\na\n[ignored]\nz\n[blocked]\nbb\n");
    kui_moderation_load(dir.path.c_str());
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(kui_moderation_blocked_list(buffer, 3), 4u);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(kui_moderation_blocked_list(buffer, 5), 4u);
    EXPECT_STREQ(buffer, "a;bb");
    EXPECT_EQ(kui_moderation_blocked_list(nullptr, 0), 4u);
}

TEST(KuiModeration, RefusedIdsAndFailedSaves) {
    temp_dir dir;
    kui_moderation_load((dir / "none").c_str());
    for (const char *id : {"a\nb", "a\rb", "a=b", " a", "a ", "[a", "#a", ";a", "a\tb",
                           "0123456789012345678901234567890123456789"})
        EXPECT_EQ(kui_moderation_set(id, "x", 2), -1) << id;
    EXPECT_EQ(kui_moderation_count(), 0);
    // The folder does not exist: nothing is written, the list stays as it was.
    EXPECT_EQ(kui_moderation_set("a", "x", 2), -1);
    EXPECT_EQ(kui_moderation_count(), 0);

    std::string path = dir / "moderation.ini";
    kui_moderation_load(dir.path.c_str());
    ASSERT_EQ(kui_moderation_set("a", "A", 2), 1);
    const std::string before = slurp(path);
    {
        full_disk full;
        EXPECT_EQ(kui_moderation_set("b", "B", 2), -1);
    }
    EXPECT_EQ(slurp(path), before);
    EXPECT_FALSE(kui_moderation_is_listed("b"));

    temp_dir dir2;
    mkdir((dir2 / "moderation.ini").c_str(), 0755);
    kui_moderation_load(dir2.path.c_str());
    EXPECT_EQ(kui_moderation_set("a", "A", 2), -1);
    EXPECT_EQ(kui_moderation_save(), -1);
    EXPECT_TRUE(plat_is_directory((dir2 / "moderation.ini").c_str()));

    EXPECT_EQ(kui_moderation_load(std::string(1020, 'f').c_str()), -1);
    EXPECT_EQ(kui_moderation_save(), -1);  // refused before a load
}

// Random sets of ids and labels holding what could forge lines: after save
// and load, the same ids with the same states and labels, in list order
// within each state; refused ids never appear.
TEST(KuiModeration, RoundTripOverRandomSets) {
    temp_dir dir;
    std::mt19937 rng(2024);
    const char pieces[] = "ab\r\n=[#;\t x\xc3\xa9Z9";
    auto random_text = [&](size_t max) {
        std::string s;
        for (size_t n = rng() % (max + 1); n; n--) s += pieces[rng() % (sizeof pieces - 1)];
        return s;
    };
    for (int round = 0; round < 12; round++) {
        put_file(dir / "moderation.ini", "");
        kui_moderation_load(dir.path.c_str());
        std::map<std::string, std::pair<int, std::string>> expect;
        for (int i = 0; i < 30; i++) {
            std::string id = random_text(rng() % 3 ? 8 : 45), label = random_text(70);
            int state = (int)(rng() % 3);
            int r = kui_moderation_set(id.c_str(), label.c_str(), state);
            if (r < 0) {
                EXPECT_FALSE(kui_moderation_is_listed(id.c_str()));
                continue;
            }
            if (id.empty()) continue;
            if (state == 0) expect.erase(id);
            else {
                std::string shown = kui_moderation_find(id.c_str())->label;
                expect[id] = {state, shown};
            }
        }
        std::vector<std::string> order[3];
        for (int i = 0; i < kui_moderation_count(); i++) {
            char id[40], label[64];
            int state;
            kui_moderation_row(i, id, sizeof id, label, sizeof label, &state);
            order[state].push_back(id);
        }
        kui_moderation_load(dir.path.c_str());
        ASSERT_EQ((size_t)kui_moderation_count(), expect.size());
        int at[3] = {0, 0, 0};
        for (int i = 0; i < kui_moderation_count(); i++) {
            char id[40], label[64];
            int state;
            kui_moderation_row(i, id, sizeof id, label, sizeof label, &state);
            ASSERT_TRUE(expect.count(id)) << id;
            EXPECT_EQ(expect[id].first, state);
            EXPECT_EQ(expect[id].second, label);
            EXPECT_EQ(order[state][at[state]++], id);
        }
    }
}

}  // namespace
