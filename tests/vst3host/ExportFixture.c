/* Stand-in modules for the export check's own test: the three VST3 entry points, and with
   FIXTURE_EXTRA_EXPORT one symbol more, or with FIXTURE_WITHOUT_EXIT one fewer. */
#define FIXTURE_EXPORT __attribute__ ((visibility ("default")))

FIXTURE_EXPORT void* GetPluginFactory (void)
{
    return 0;
}

FIXTURE_EXPORT int ModuleEntry (void* handle)
{
    return handle != 0;
}

#ifndef FIXTURE_WITHOUT_EXIT
FIXTURE_EXPORT int ModuleExit (void)
{
    return 1;
}
#endif

#ifdef FIXTURE_EXTRA_EXPORT
FIXTURE_EXPORT int fixtureHelper (int value)
{
    return value + 1;
}
#endif
