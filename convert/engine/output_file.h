#pragma once
// The file a run writes: created under a temporary name beside the one the user chose, written by
// the container through its own I/O, and renamed over that name only once the run has finished it
// (the two-pass statistics files likewise, renamed first); a run that does not finish leaves the
// old files as they were. Also the checks that keep a run from writing over its own source.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct SourceSettings;

// A container being written, freed with the I/O context made over its file.
struct ContainerFree {
    void operator()(AVFormatContext *oc) const;
};
using ContainerPtr = std::unique_ptr<AVFormatContext, ContainerFree>;

// A new file beside `name` ("NAME.tmp-XXXXXX"), created exclusively; its descriptor, or -1 with
// errno set. A name near the folder's length limit has its temporary name shortened, not refused:
// the temporary name only has to differ from every other. A regular file being replaced lends the
// new one its permission bits (a private file stays private, from the first byte on), writable for
// its owner as a replaced read-only file is; otherwise it gets the mode a new file gets.
int create_temporary_beside(const std::string &name, std::string *temp);

// 0 when `name` can be a file's name in its folder; ENAMETOOLONG when its last part is longer than
// the folder allows or the whole is longer than a path may be. Asked before a run writes anything:
// the temporary name beside it is shortened to fit, so only the final rename would find out.
int output_name_error(const std::string &name);

class OutputFile
{
public:
    OutputFile() = default;
    // Whatever was not committed is removed.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The two-pass statistics file of a stream: beside the output, named after it.
    static std::string StatsFileName(const std::string &output, int stream_index);
    // Whether a run may write `name`: false, with the reason in *detail, for anything but a regular
    // file and for a name that shadows the source (below).
    static bool Allowed(const SourceSettings *source, const std::string &input, const std::string &name,
                        std::string *detail);
    // True, with the reason in *detail, when writing `name` would change a file of the source's
    // folders (the session's files and `input`), or make a file there, or in any folder holding a
    // disc's IFO files, that the disc's case-blind lookups would read as one of its own
    // (vts_01_1.vob beside VTS_01_1.VOB).
    static bool ShadowsSource(const SourceSettings *source, const std::string &input, const std::string &name,
                              std::string *detail);

    // A new run: whatever an earlier one left is removed, nothing is started.
    void Reset();
    // The temporary file beside `name`, with the container's I/O over it; false with the reason in
    // *detail. The old file, or whatever a link there points to, is never touched.
    bool Open(const std::string &name, AVFormatContext *oc, std::string *detail);
    // A first pass's statistics file, written beside `name` and committed with the output; null
    // when it cannot be made.
    FILE *CreateStats(const std::string &name);
    // A second pass's statistics, read whole into a buffer of the codec library (null-terminated);
    // 0, or CONVERR_STATS_FILE / CONVERR_STATS_MEMORY.
    static int ReadStats(const std::string &name, char **text);
    // The container's writes flushed and the file closed, the statistics renamed over their names,
    // then the output over `name`: 0, or the AVERROR of the step that failed.
    int Commit(AVFormatContext *oc, const std::string &name);
    // The container's I/O context freed (not the descriptor), if it has one made here.
    static void CloseIo(AVFormatContext *oc);
    // What was not committed is removed.
    void Discard();

    // The output file was created; it was renamed over its name.
    bool started() const { return started_; }
    bool committed() const { return committed_; }
    // The errno of the last failed write of the container, 0 when none failed.
    int lastErrno() const { return lastErrno_; }

private:
    std::string temp_;
    int fd_ = -1;
    int lastErrno_ = 0;
    bool started_ = false, committed_ = false;
    // The statistics files being written, as (temporary, final) names.
    std::vector<std::pair<std::string, std::string>> statsTemps_;
};
