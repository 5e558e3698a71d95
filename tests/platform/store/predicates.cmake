# Predicates: parsing, the SQL form and the in-memory evaluation.
# The agreement table runs every case over a world of some thousands of
# records both ways: about a minute alone under AddressSanitizer, twice that
# on two busy cores.
pellam_add_test(predicate_tests LABEL store TIMEOUT 360
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PredicateTestWorld.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PredicateAgreementTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PredicateTests.cpp
  DEPS pellam_store)
