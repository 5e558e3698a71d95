# Predicates: parsing, the SQL form and the in-memory evaluation.
pellam_add_test(predicate_tests LABEL store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PredicateTestWorld.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PredicateAgreementTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PredicateTests.cpp
  DEPS pellam_store)
