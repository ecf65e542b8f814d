quondrel_gtest(NAME mpeg2_pictures_test
               SOURCES mpeg2_pictures_test.cpp
               LIBS quondrel_dvdsource
               FIXTURES)
