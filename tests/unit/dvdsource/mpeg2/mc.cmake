quondrel_gtest(NAME mpeg2_mc_test
               SOURCES mpeg2_mc_test.cpp
               LIBS quondrel_dvdsource)
