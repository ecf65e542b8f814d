quondrel_gtest(NAME resample_test SOURCES resample_test.cpp LIBS quondrel_dvdsource FIXTURES)
