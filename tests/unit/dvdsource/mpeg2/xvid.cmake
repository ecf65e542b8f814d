# Compares our integer IDCT with FFmpeg's: its own program, so that the DVD-source library and its
# other tests never link FFmpeg.
if(QUONDREL_WITH_FFMPEG)
  quondrel_gtest(NAME mpeg2_xvid_idct_test
                 SOURCES xvid_idct_test.cpp
                 LIBS quondrel_dvdsource PkgConfig::FFMPEG)
  target_include_directories(mpeg2_xvid_idct_test PRIVATE "${PROJECT_SOURCE_DIR}/tests/unit/dvdsource/mpeg2")
endif()
