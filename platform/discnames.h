#pragma once
// File names on DVD discs and in copied VIDEO_TS folders come in either case (VIDEO_TS/VTS_01_1.VOB
// on a pressed disc, video_ts/vts_01_1.vob after some copy tools), while Linux file systems match
// names exactly. Every place that builds a disc file name goes through these lookups.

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
// With `first_part_zero` the numbering starts at 0.
std::vector<std::string> disc_title_set_parts(const std::string &ifo_path, bool first_part_zero = false,
                                              int max_parts = 20);

// The title-set IFOs (VTS_nn_0.IFO in any case) in the VIDEO_TS folder below `disc_root` (itself found
// in any case), in name order; `disc_root` may also be the VIDEO_TS folder itself.
std::vector<std::string> disc_title_set_ifos(const std::string &disc_root);

// True when a file named `name` (no folder) in `folder` could be taken for one of the folder's disc
// files by the lookups above, which ignore case: an entry of the folder whose name differs from it
// in letter case at most, or a name of a disc file's form (VIDEO_TS.IFO, VTS_01_1.VOB, their .BUP, in
// any case), which a later lookup of a title set's parts would pick up.
bool disc_name_taken(const std::string &folder, const std::string &name);
