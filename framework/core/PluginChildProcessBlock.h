#pragma once

/** Refuses the child processes JUCE would start on this thread while a block lives, in the VST3 module.

    JUCE's Linux Desktop, the first time it is made in a module, asks the desktop's theme (and display
    scale) of an XSETTINGS manager, and where none runs it starts /usr/bin/gsettings instead: a fork()
    of the whole host process, on the host's message thread. After a fork every page the host's audio
    threads write faults once (copy on write) and the fork holds the process's memory map meanwhile, so
    the processing calls around it run long. The product follows its own theme and interface scale and
    needs neither answer, so the editor makes JUCE's Desktop inside a block: the VST3 module is linked
    with --wrap=fork, and a fork asked for on a thread inside a block fails (EAGAIN), which JUCE takes as
    "no such setting" (no dark desktop theme; the scale from the display's resolution). Outside a block,
    and in programs linked without the wrap (the standalone application, the tests), fork is untouched.

    Threads: a block covers the thread that made it. [any]
*/

class PluginChildProcessBlock
{
public:
    PluginChildProcessBlock() noexcept;
    ~PluginChildProcessBlock();
    PluginChildProcessBlock (const PluginChildProcessBlock&) = delete;
    PluginChildProcessBlock& operator= (const PluginChildProcessBlock&) = delete;

    /** True while a block lives on the calling thread. [any] */
    [[nodiscard]] static bool isBlockingThisThread() noexcept;
    /** Forks refused since the module was loaded (in a program linked with the wrap). [any] */
    [[nodiscard]] static long getNumRefused() noexcept;
};
