#pragma once

/** One per processor: the message-thread loop that empties the processor's mailboxes.

    Everything that hands work to the message thread (the parameter relay, the engine's pending work,
    the engine-event relay, the editor commands, the host bridge, the audio-file playback) keeps a
    PluginMailbox and registers here as a client. The pump visits its clients in registration order on
    every tick of its timer, and at the next message-loop turn after wake() was called on the message
    thread; each client whose mailbox holds marks takes them and delivers.

    The ticks of every running pump with the same interval come from one shared timer, which visits
    the pumps in the order they started: sixteen processors in a host wake the message thread (and
    JUCE's timer thread) once per interval, not sixteen times. A round of one pump never waits for
    another's: each pump paces itself (see Pacing).

    Why a timer and not a posted message: the audio thread must neither post (a post takes the message
    queue's lock and may grow it) nor take any lock to hand work over. A mark costs it one atomic OR,
    and the pump finds the mark at its next tick. Code already on the message thread calls wake() and
    is served at the next turn of the loop instead (an AsyncUpdater triggered on the message thread
    only). Worker threads simply mark and wait for the tick like the audio thread.

    Sleeping: a tick whose round found no mail in any running pump stops the shared timer, when every
    client of every pump says its marks ring the doorbell (marksRingTheDoorbell: its mail comes only
    through PluginMailbox marks). The doorbell (PluginMessageDoorbell) is armed, the mailboxes are looked
    at once more, and the first mark made afterwards on any thread wakes the pumps: they run a round at
    once and tick again. An idle processor thus wakes neither the message thread nor JUCE's timer thread.
    Where the doorbell cannot be armed (not Linux) the timer keeps ticking.

    Pacing: a tick or wake whose round took longer than the interval makes the pump rest for as long
    as that round took; ticks and wakes that come meanwhile return at once (the marks wait in their
    mailboxes for the first round after the rest). Without it a client whose every delivery is slow,
    while the audio thread marks all the time, would chain rounds back to back and leave the message
    loop no turn for repaints, input or its callers' deadlines. deliverNow itself is never paced.

    Threads: every function on the message thread except wake() [any] and the counts [any]. The pump
    delivers on the message thread only, never from inside mark or wake.
*/

#include <juce_events/juce_events.h>

#include <atomic>

class PluginMessagePump : private juce::AsyncUpdater
{
public:
    /** Something that keeps a mailbox and delivers its marks on the message thread. */
    class Client
    {
    public:
        virtual ~Client() = default;
        /** True when marks wait for delivery (a few relaxed atomic loads). [message] */
        [[nodiscard]] virtual bool hasMail() const noexcept = 0;
        /** Takes the marks and does their work. [message] */
        virtual void deliverMail() = 0;
        /** True when every mark that gives this client mail is made in a PluginMailbox (which rings
            the doorbell), so that the pumps may sleep while it has none. [message] */
        [[nodiscard]] virtual bool marksRingTheDoorbell() const noexcept { return false; }
    };

    /** The tick: about 33 per second, the rate at which the audio thread's marks reach the message
        thread at the latest. */
    static constexpr int defaultIntervalMs = 30;

    /** Milliseconds of a monotonic clock (juce::Time::getMillisecondCounterHiRes unless a test gives
        its own). */
    using Clock = double (*)();

    /** A stopped pump without clients. [message] */
    explicit PluginMessagePump (int intervalMs = defaultIntervalMs, Clock clock = nullptr);
    /** Stops (see stop) and forgets the clients without calling them. */
    ~PluginMessagePump() override;

    PluginMessagePump (const PluginMessagePump&) = delete;
    PluginMessagePump& operator= (const PluginMessagePump&) = delete;

    /** Appends a client (one already registered is not added twice; null is ignored). Safe inside a
        delivery: the new client is visited from the next round on. [message] */
    void addClient (Client* client);
    /** Removes a client; safe inside a delivery (it is not visited again). [message] */
    void removeClient (Client* client);
    /** Registered clients. [message] */
    [[nodiscard]] int getNumClients() const noexcept { return clients.size(); }

    /** Starts the ticks; the owner calls it once it is fully built. Off the message thread (a VST3
        host on Linux builds its processors on its own thread while the plug-in's message thread runs
        the shared timer) it holds the message-manager lock while it joins the timer. [any, not audio] */
    void start();
    /** Stops the ticks and cancels a pending turn; once it returns no delivery runs or starts until
        start() is called again. Off the message thread it holds the message-manager lock while it
        stops, so that no delivery is running when it returns. [any, not audio] */
    void stop();
    /** True between start and stop. [any] */
    [[nodiscard]] bool isRunning() const noexcept { return running.load (std::memory_order_acquire); }

    /** Asks for a delivery at the next message-loop turn. On the message thread it triggers the pump's
        asynchronous update; on any other thread it does nothing (the next tick delivers), so the audio
        thread never posts a message through it. Nothing while the pump is stopped. [any] */
    void wake() noexcept;

    /** Visits every client now: those with marks deliver them. A call from inside a delivery returns at
        once (the running round goes on). [message] */
    void deliverNow();

    /** What a tick or a wake runs: a round as deliverNow, unless the pump rests after a slow round (see
        Pacing), in which case nothing. [message] */
    void deliverPaced();

    /** Rounds run since construction (ticks, wakes and deliverNow calls that visited the clients). [any] */
    [[nodiscard]] int getNumRounds() const noexcept { return rounds.load (std::memory_order_relaxed); }

    /** Shared timers running now (one per interval in use by a running pump). [message] */
    [[nodiscard]] static int getNumSharedTimers() noexcept;

    /** True while this running pump's shared timer sleeps until the doorbell rings. [message] */
    [[nodiscard]] bool isSleeping() const noexcept;

private:
    class SharedTicker;
    void handleAsyncUpdate() override { deliverPaced(); }
    void stopOnMessageThread();
    /** deliverPaced's work: true when the round delivered mail or the pump rests. [message] */
    bool runPacedRound();
    /** A round: true when a client had mail. [message] */
    bool runRound();
    /** True when a client has mail now. [message] */
    bool hasAnyMail() const;
    /** True when every client's marks ring the doorbell. [message] */
    bool maySleep() const;

    const int intervalMs;
    const Clock clock;
    /** Ticks and wakes before this time (clock milliseconds) run no round. [message] */
    double restUntilMs = 0.0;
    juce::ListenerList<Client> clients;
    std::atomic<bool> running { false };
    std::atomic<int> rounds { 0 };
    bool delivering = false;
};
