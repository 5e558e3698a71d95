# Predicates: parsing, the SQL form and the in-memory evaluation.
# The agreement table runs every case over a world of some thousands of
# records both ways, with IN lists of thousands of elements.
pellam_add_test(predicate_tests LABEL store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PredicateTestWorld.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PredicateAgreementTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PredicateTests.cpp
  DEPS pellam_store)
pellam_heavy_tests(predicate_tests PROCESSORS 2 TIMEOUT 900
  TESTS PredicateAgreement.SqlAndMemorySelectTheSameRecords)
# g++ 12 at -O2 and above takes the std::variant values of the long IN lists
# for maybe-uninitialized (a known false positive of its variant); clang and
# the sanitizer builds see nothing.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/PredicateAgreementTests.cpp
  PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
