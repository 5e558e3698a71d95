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
