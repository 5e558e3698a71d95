# Sources compiled one to a unit even in a unity build (PELLAM_UNITY). A unity
# build puts eight sources of a target into one translation unit, so two of
# them that define the same name in their unnamed namespaces (a helper, a
# fixture's type) clash there, and the build's error names both. Give one its
# own name, or share the helper through a header; a source that cannot join a
# unit goes here. Paths from the project's root.
set(PELLAM_UNITY_ALONE
)
