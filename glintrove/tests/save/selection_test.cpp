/*
 * Checks how a selection on the timeline becomes pieces, job lines for the files under it, and
 * positions in the saved clip. Both tests fill the segment list and set the folding before they
 * select, since the functions under test work from that shared state. Times are milliseconds
 * counted from kStart.
 */
#include "save_fixture.h"

namespace rovel::testing {

using Selection = SaveTest;

TEST_F(Selection, PiecesAndJobLinesAcrossFilesAndFoldedGaps) {
  struct Case {
    const char* what;
    std::vector<std::tuple<const char*, double, double>> segments;
    // nullopt leaves the timeline unfolded, so the selection stays one piece even across a gap.
    std::optional<Pieces> folded;
    double in, out;
    Pieces pieces;
    // Can be less than the pieces' length: 5000 to 25000 over an unfolded 10000 gap is a 20000
    // piece holding 10000.
    double recorded;
    // Tab-separated name, start, in-point and out-point within the file. The first start is 0; a
    // later one is the first in-point plus the time of the lines before it, as in 4000 + 6000 =
    // 10000.
    const char* lines;
  };
  Case cases[] = {
      {"one piece over two files",
       {{"A", 0, 60000}, {"B", 60000, 60000}},
       std::nullopt,
       30000,
       90000,
       {{30000, 90000}},
       60000,
       "A\t0\t30000\t60000\nB\t60000\t0\t30000"},
      {"folded gap: the second piece starts where the first ended",
       {{"A", 0, 10000}, {"B", 20000, 10000}},
       Pieces{{0, 10000}, {20000, 30000}},
       0,
       30000,
       {{0, 10000}, {20000, 30000}},
       20000,
       "A\t0\t0\t10000\nB\t10000\t0\t10000"},
      {"folded gap inside the selection, first in-point carried",
       {{"A", 0, 10000}, {"B", 20000, 10000}},
       Pieces{{0, 10000}, {20000, 30000}},
       4000,
       26500.5,
       {{4000, 10000}, {20000, 26500.5}},
       12500.5,
       "A\t0\t4000\t10000\nB\t10000\t0\t6500.5"},
      // A gap is no recorded time whether the timeline folds it or not: the file holds no
      // frozen picture for it and the clip's length leaves it out.
      {"gap not folded is left out too",
       {{"A", 0, 10000}, {"B", 20000, 10000}},
       std::nullopt,
       5000,
       25000,
       {{5000, 25000}},
       10000,
       "A\t0\t5000\t10000\nB\t10000\t0\t5000"},
      {"selection running past the last file counts the file's time only",
       {{"A", 0, 15000}},
       std::nullopt,
       0,
       30000,
       {{0, 30000}},
       15000,
       "A\t0\t0\t15000"},
      {"time two files both cover is taken once",
       {{"A", 0, 10000}, {"B", 9000, 10000}},
       std::nullopt,
       2000,
       15000,
       {{2000, 15000}},
       13000,
       "A\t0\t2000\t10000\nB\t10000\t1000\t6000"},
      {"selection wholly inside a folded gap is one piece holding nothing",
       {{"A", 0, 10000}, {"B", 20000, 10000}},
       Pieces{{0, 10000}, {20000, 30000}},
       12000,
       18000,
       {{12000, 18000}},
       0,
       ""},
      {"application filter keeps its stretches only",
       {{"A", 0, 60000}},
       Pieces{{1000, 2000}, {5000, 9000}},
       0,
       60000,
       {{1000, 2000}, {5000, 9000}},
       5000,
       "A\t0\t1000\t2000\nA\t2000\t5000\t9000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    segment_list().clear();
    for (auto& [name, start, d] : c.segments)
      segment_list().push_back(Segment{from_utf8(name), kStart + start, d, 1000, 30});
    // The folded source outlasts a row, so a row without pieces has to clear what an earlier one
    // set.
    if (c.folded)
      fold(*c.folded);
    else
      set_folded_pieces_source({});
    select(c.in, c.out);
    EXPECT_EQ(recorded_pieces(c.in, c.out), c.pieces);
    // Takes no range, so it depends on the select above.
    EXPECT_EQ(selection_recorded_ms(), c.recorded);
    EXPECT_EQ(u8(export_segments_text(c.in, c.out)), c.lines);
  }
}

TEST_F(Selection, OutputTimesLeaveGapsOut) {
  set_segments({{"A", 0, 10000}, {"B", 20000, 10000}, {"C", 40000, 10000}});
  fold({{0, 10000}, {20000, 30000}, {40000, 50000}});
  select(5000, 45000);
  struct Case {
    double t, want;
  };
  // The selection holds 5000 of A, 10000 of B and 5000 of C, so 44000 gives 5000 + 10000 + 4000 =
  // 19000. Times outside it clamp to 0 and 20000.
  Case cases[] = {
      {5000, 0},     {7000, 2000},   {10000, 5000},  {15000, 5000},  // inside a gap: next piece
      {20000, 5000}, {25000, 10000}, {35000, 15000}, {44000, 19000}, {90000, 20000}, {1000, 0}};
  for (const auto& c : cases) EXPECT_EQ(recorded_ms_before(c.t), c.want) << c.t;
  // Unfolded, the gaps are left out the same way.
  set_folded_pieces_source({});
  for (const auto& c : cases) EXPECT_EQ(recorded_ms_before(c.t), c.want) << "unfolded " << c.t;
}

}  // namespace rovel::testing
