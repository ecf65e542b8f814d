#pragma once
// File names on DVD discs and in copied VIDEO_TS folders come in either case (VIDEO_TS/VTS_01_1.VOB
// on a pressed disc, video_ts/vts_01_1.vob after some copy tools), while Linux file systems match
// names exactly. Every place that builds a disc file name goes through these lookups.

#include <cstdint>
#include <string>
#include <vector>

// The path of the existing file or folder whose components equal those of `path` without regard to
// ASCII case (an exact match is preferred at each level). Returns false, leaving `found` untouched,
// when nothing matches.
bool disc_find_path(const std::string &path, std::string *found);

// `path` resolved as above, or `path` unchanged when nothing matches.
std::string disc_resolve_path(const std::string &path);

// True when a regular file matches `path` without regard to case.
bool disc_file_exists(const std::string &path);

// The VOB parts of the title set whose IFO is `ifo_path` (".../VTS_01_0.IFO" gives ".../VTS_01_1.VOB",
// ".../VTS_01_2.VOB", ... while they exist, at most `max_parts`), each resolved to its real name.
// With `first_part_zero` the numbering starts at 0. Where a part's name exists in more than one
// spelling (the disc's VTS_01_1.VOB and an earlier output named vts_01_1.vob beside it), the part
// taken is the one that fits `vob_sectors`, the sectors of all parts together as the IFO gives
// them (-1: not known): of just the size still wanting, else smaller than it; otherwise, and
// between equals, the one spelled as the IFO is named. Once the parts make up `vob_sectors`
// exactly, no further name is taken for one; parts larger than it leave the names alone to decide.
std::vector<std::string> disc_title_set_parts(const std::string &ifo_path, bool first_part_zero = false,
                                              int max_parts = 20, int64_t vob_sectors = -1);

// The title-set IFOs (VTS_nn_0.IFO in any case) in the VIDEO_TS folder below `disc_root` (itself found
// in any case), in name order; `disc_root` may also be the VIDEO_TS folder itself.
std::vector<std::string> disc_title_set_ifos(const std::string &disc_root);

// True when `folder` holds a disc's IFO files (VIDEO_TS.IFO or a title set's VTS_nn_0.IFO, in any
// case): a DVD's VIDEO_TS folder, or a copy of one.
bool disc_folder_holds_title_sets(const std::string &folder);

// True when a file named `name` (no folder) in `folder` could be taken for one of the folder's disc
// files by the lookups above, which ignore case: an entry of the folder whose name differs from it
// in letter case at most, or a name of a disc file's form (VIDEO_TS.IFO, VTS_01_1.VOB, their .BUP, in
// any case), which a later lookup of a title set's parts would pick up.
bool disc_name_taken(const std::string &folder, const std::string &name);
