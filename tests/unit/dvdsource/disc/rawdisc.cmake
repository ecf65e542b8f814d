quondrel_gtest(NAME udf_test SOURCES udf_test.cpp LIBS quondrel_dvdsource FIXTURES)
quondrel_gtest(NAME rawroute_test SOURCES rawroute_test.cpp LIBS quondrel_dvdsource FIXTURES)
