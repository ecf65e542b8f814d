/*
 * Compares two ConvertOptions records and returns the names of the fields that differ, in the
 * fixed order they are checked, so that a failing test shows which settings changed. Most fields
 * are checked with == through a macro that also turns the field's name into the reported string.
 * The codecOptions pairs are compared as text, position by position, and the codecDefaults
 * dictionary is first flattened into key and value pairs by codec_default_pairs. An empty result
 * means the two records agree on every field checked here.
 */
#pragma once
// Field-for-field comparison of two conversion option records, naming every field that differs,
// for tests that check what a window or handler wrote.
//
//   EXPECT_EQ(option_differences(job->options, before), std::vector<std::string>{});

#include <string>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
}

#include "convert/convopt.h"

// Flattens the optional codecDefaults dictionary into key and value pairs, in the dictionary's own
// order; both an absent dictionary and an empty one give an empty list.
inline std::vector<std::pair<std::string, std::string>> codec_default_pairs(const ConvertOptions &o)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!o.codecDefaults)
        return pairs;
    const AVDictionaryEntry *e = nullptr;
    // With an empty key and AV_DICT_IGNORE_SUFFIX every entry matches; passing the previous entry
    // continues after it, and a null result ends the loop.
    while ((e = av_dict_get(o.codecDefaults->dict(), "", e, AV_DICT_IGNORE_SUFFIX)))
        pairs.emplace_back(e->key, e->value);
    return pairs;
}

inline std::vector<std::string> option_differences(const ConvertOptions &a, const ConvertOptions &b)
{
    std::vector<std::string> out;
// Written as !(a.f == b.f), so a field type needs only operator==; #f reports the field under its
// name as written here.
#define QUONDREL_FIELD(f)                                                                                    \
    do {                                                                                                     \
        if (!(a.f == b.f))                                                                                   \
            out.push_back(#f);                                                                               \
    } while (0)
    QUONDREL_FIELD(outputFormat);
    QUONDREL_FIELD(frameWidth);
    QUONDREL_FIELD(frameHeight);
    QUONDREL_FIELD(aspectRatio);
    QUONDREL_FIELD(pixelFormat);
    QUONDREL_FIELD(padTop);
    QUONDREL_FIELD(padBottom);
    QUONDREL_FIELD(padLeft);
    QUONDREL_FIELD(padRight);
    QUONDREL_FIELD(padY);
    QUONDREL_FIELD(padCb);
    QUONDREL_FIELD(padCr);
    QUONDREL_FIELD(padColor);
    QUONDREL_FIELD(cropTop);
    QUONDREL_FIELD(cropBottom);
    QUONDREL_FIELD(cropLeft);
    QUONDREL_FIELD(cropRight);
    QUONDREL_FIELD(frameRateNum);
    QUONDREL_FIELD(frameRateBase);
    QUONDREL_FIELD(videoBitrate);
    QUONDREL_FIELD(videoBitrateTolerance);
    QUONDREL_FIELD(videoQscale);
    QUONDREL_FIELD(qmin);
    QUONDREL_FIELD(qmax);
    QUONDREL_FIELD(lmin);
    QUONDREL_FIELD(lmax);
    QUONDREL_FIELD(mbLmin);
    QUONDREL_FIELD(mbLmax);
    QUONDREL_FIELD(maxQdiff);
    QUONDREL_FIELD(qblur);
    QUONDREL_FIELD(qsquish);
    QUONDREL_FIELD(qcompress);
    QUONDREL_FIELD(intraMatrix);
    QUONDREL_FIELD(intraMatrixText);
    QUONDREL_FIELD(interMatrix);
    QUONDREL_FIELD(interMatrixText);
    QUONDREL_FIELD(rcOverrideText);
    QUONDREL_FIELD(rcEquation);
    QUONDREL_FIELD(rcBufferSize);
    QUONDREL_FIELD(rcMaxRate);
    QUONDREL_FIELD(rcMinRate);
    QUONDREL_FIELD(rcInitialComplexity);
    QUONDREL_FIELD(bQuantFactor);
    QUONDREL_FIELD(bQuantOffset);
    QUONDREL_FIELD(iQuantFactor);
    QUONDREL_FIELD(iQuantOffset);
    QUONDREL_FIELD(intraQuantBias);
    QUONDREL_FIELD(interQuantBias);
    QUONDREL_FIELD(meMethod);
    QUONDREL_FIELD(videoDisabled);
    QUONDREL_FIELD(videoCodecId);
    QUONDREL_FIELD(sameQuality);
    QUONDREL_FIELD(bFrames);
    QUONDREL_FIELD(preMe);
    QUONDREL_FIELD(deinterlace);
    QUONDREL_FIELD(scThreshold);
    QUONDREL_FIELD(meThreshold);
    QUONDREL_FIELD(mbThreshold);
    QUONDREL_FIELD(dcPrecision);
    QUONDREL_FIELD(mePenaltyCompensation);
    QUONDREL_FIELD(frameSkipThreshold);
    QUONDREL_FIELD(frameSkipFactor);
    QUONDREL_FIELD(frameSkipExp);
    QUONDREL_FIELD(genPts);
    QUONDREL_FIELD(gopSize);
    QUONDREL_FIELD(intraOnly);
    QUONDREL_FIELD(audioSampleRate);
    QUONDREL_FIELD(audioBitrate);
    QUONDREL_FIELD(audioQscale);
    QUONDREL_FIELD(audioDisabled);
    QUONDREL_FIELD(audioChannels);
    QUONDREL_FIELD(audioCodecId);
    QUONDREL_FIELD(muxRate);
    QUONDREL_FIELD(muxPacketSize);
    QUONDREL_FIELD(muxPreload);
    QUONDREL_FIELD(duration);
    QUONDREL_FIELD(startTime);
    QUONDREL_FIELD(timestamp);
    QUONDREL_FIELD(title);
    QUONDREL_FIELD(author);
    QUONDREL_FIELD(copyright);
    QUONDREL_FIELD(comment);
    QUONDREL_FIELD(psnr);
    QUONDREL_FIELD(pass);
    QUONDREL_FIELD(volume);
    QUONDREL_FIELD(meRange);
    QUONDREL_FIELD(sizeLimitKb);
    QUONDREL_FIELD(codecOptionNames);
    QUONDREL_FIELD(bitBufferSize);
    QUONDREL_FIELD(videoCodecName);
    QUONDREL_FIELD(audioCodecName);
    QUONDREL_FIELD(errorFlag);
    QUONDREL_FIELD(errorText);
    QUONDREL_FIELD(profileName);
    QUONDREL_FIELD(outputFileName);
    QUONDREL_FIELD(inputFileName);
    QUONDREL_FIELD(outputNameChosen);
    QUONDREL_FIELD(titleNorm);
    QUONDREL_FIELD(errorCode);
    QUONDREL_FIELD(runState);
#undef QUONDREL_FIELD
    // Names and values are made into std::string so that their text is compared, not where it is
    // stored. Order counts: the same pairs in a different order are reported as a difference, as
    // are lists of different lengths.
    bool same_pairs = a.codecOptions.size() == b.codecOptions.size();
    for (size_t i = 0; same_pairs && i < a.codecOptions.size(); ++i)
        same_pairs = std::string(a.codecOptions[i].name) == b.codecOptions[i].name &&
                     std::string(a.codecOptions[i].value) == b.codecOptions[i].value;
    if (!same_pairs)
        out.push_back("codecOptions");
    // Testing presence first is needed because an absent dictionary and a present empty one both
    // flatten to no pairs, and the pair comparison alone would call them equal.
    if (a.codecDefaults.has_value() != b.codecDefaults.has_value() ||
        codec_default_pairs(a) != codec_default_pairs(b))
        out.push_back("codecDefaults");
    return out;
}
