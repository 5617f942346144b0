// The mailbox and the message pump: marks made on any thread, without allocating, reach the message
// thread once per delivery; the pump delivers at its ticks and, when asked on the message thread, at the
// next loop turn; a mark made off the message thread never makes the loop deliver before a tick.

#include "framework/core/messages/PluginLinuxEventLoopInternal.h"
#include "framework/core/messages/PluginMailbox.h"
#include "framework/core/messages/PluginMessageDoorbell.h"
#include "framework/core/messages/PluginMessagePump.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** A client with a mailbox of 130 marks (three words) that records every delivery. */
struct RecordingClient : PluginMessagePump::Client
{
    bool hasMail() const noexcept override { return mailbox.hasMail(); }
    void deliverMail() override
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
        const auto marks = mailbox.take();
        std::vector<int> bits;
        marks.forEach ([&] (int bit) { bits.push_back (bit); });
        deliveries.push_back (bits);
        if (onDelivery)
            onDelivery();
    }

    PluginMailbox<130> mailbox;
    std::vector<std::vector<int>> deliveries;
    std::function<void()> onDelivery;
    int offMessageThread = 0;
};

void dispatchFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A recording client whose marks ring the doorbell (its mail comes only through its mailbox). */
struct RingingClient : RecordingClient
{
    bool marksRingTheDoorbell() const noexcept override { return true; }
};

#if JUCE_LINUX || JUCE_BSD
/** Counts the changes of the descriptors JUCE's event loop watches, as JUCE's VST3 run-loop handler
    hears them. */
struct EventLoopWatch final : juce::LinuxEventLoopInternal::Listener
{
    EventLoopWatch() { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this); }
    ~EventLoopWatch() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }
    void fdCallbacksChanged() override { ++changes; }
    int changes = 0;
};
#endif

/** Runs the message loop until `done` or five seconds passed; true when done. */
bool dispatchUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        dispatchFor (2);
    return done();
}
} // namespace

TEST (PluginMailbox, MarksCoalesceAndAreTakenOnceInAscendingOrder)
{
    PluginMailbox<130> mailbox;
    EXPECT_FALSE (mailbox.hasMail());
    for (const int bit : { 129, 0, 64, 63, 64, -1, 130, 1000 }) // the last three lie outside: ignored
        mailbox.mark (bit);
    EXPECT_TRUE (mailbox.hasMail());
    EXPECT_TRUE (mailbox.isMarked (64));
    EXPECT_FALSE (mailbox.isMarked (65));
    EXPECT_FALSE (mailbox.isMarked (-1));

    // A selective take leaves the other marks.
    PluginMailbox<130>::Marks wanted;
    wanted.set (63);
    wanted.set (65);
    const auto some = mailbox.take (wanted);
    EXPECT_TRUE (some.test (63));
    EXPECT_FALSE (some.test (65)) << "not marked, so not taken";
    EXPECT_FALSE (mailbox.isMarked (63));

    std::vector<int> bits;
    mailbox.take().forEach ([&] (int bit) { bits.push_back (bit); });
    EXPECT_EQ (bits, (std::vector<int> { 0, 64, 129 }));
    EXPECT_FALSE (mailbox.hasMail());
    EXPECT_FALSE (mailbox.take().any());
}

TEST (PluginMailbox, ConcurrentMarksAreNeitherLostNorAllocating)
{
    // Four producers mark their own bits over and over while the consumer takes; every bit a producer
    // marked after the consumer's last take is in that take, so the union of all takes is every bit.
    PluginMailbox<256> mailbox;
    std::atomic<int> running { 4 };
    std::atomic<std::size_t> allocations { 0 };
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back ([&, p] {
            const allocation_counter::ScopedCount count;
            for (int round = 0; round < 2000; ++round)
                for (int bit = p; bit < 256; bit += 4)
                    mailbox.mark (bit);
            allocations += count.allocations();
            --running;
        });
    PluginMailbox<256>::Marks seen;
    while (running.load() > 0)
    {
        const auto taken = mailbox.take();
        for (std::size_t w = 0; w < seen.words.size(); ++w)
            seen.words[w] |= taken.words[w];
    }
    for (auto& producer : producers)
        producer.join();
    const auto last = mailbox.take();
    for (std::size_t w = 0; w < seen.words.size(); ++w)
        seen.words[w] |= last.words[w];
    for (int bit = 0; bit < 256; ++bit)
        EXPECT_TRUE (seen.test (bit)) << bit;
    EXPECT_EQ (allocations.load(), 0u);
}

TEST (PluginMessagePump, AMarkOffTheMessageThreadWaitsForATickAndOneOnItForTheNextTurn)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    // A tick far away: within the test only wakes and explicit rounds deliver.
    PluginMessagePump pump (60 * 1000);
    RecordingClient client;
    pump.addClient (&client);
    pump.start();

    // Marked and woken on another thread (as the audio thread would): nothing is posted, so running the
    // message loop delivers nothing.
    std::thread other ([&] {
        client.mailbox.mark (3);
        pump.wake();
    });
    other.join();
    dispatchFor (100);
    EXPECT_TRUE (client.deliveries.empty()) << "only a tick delivers what another thread marked";
    pump.deliverNow();
    ASSERT_EQ (client.deliveries.size(), 1u);
    EXPECT_EQ (client.deliveries[0], (std::vector<int> { 3 }));

    // Marked and woken on the message thread: the next loop turn delivers, once for both marks.
    client.mailbox.mark (5);
    client.mailbox.mark (129);
    pump.wake();
    pump.wake();
    EXPECT_EQ (client.deliveries.size(), 1u) << "never from inside wake";
    dispatchFor (50);
    ASSERT_EQ (client.deliveries.size(), 2u);
    EXPECT_EQ (client.deliveries[1], (std::vector<int> { 5, 129 }));
    EXPECT_EQ (client.offMessageThread, 0);

    // A round visits only clients with mail.
    pump.deliverNow();
    EXPECT_EQ (client.deliveries.size(), 2u);
    pump.removeClient (&client);
}

TEST (PluginMessagePump, TicksDeliverAndStopEndsEveryDelivery)
{
    PluginMessagePump pump (5);
    RecordingClient first, second;
    pump.addClient (&first);
    pump.addClient (&second);
    pump.addClient (&first); // registered once only
    EXPECT_EQ (pump.getNumClients(), 2);
    pump.start();

    // The first client leaves the pump from inside its delivery; the second is still visited.
    first.onDelivery = [&] { pump.removeClient (&first); };
    std::thread other ([&] {
        first.mailbox.mark (1);
        second.mailbox.mark (2);
    });
    other.join();
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (second.deliveries.empty() && juce::Time::getMillisecondCounter() < end)
        dispatchFor (5);
    ASSERT_EQ (first.deliveries.size(), 1u);
    ASSERT_EQ (second.deliveries.size(), 1u);
    EXPECT_EQ (pump.getNumClients(), 1);

    // Stopped: marks stay in the mailbox, and neither ticks nor wakes deliver them.
    pump.stop();
    EXPECT_FALSE (pump.isRunning());
    second.mailbox.mark (7);
    pump.wake();
    dispatchFor (50);
    EXPECT_EQ (second.deliveries.size(), 1u);
    EXPECT_TRUE (second.mailbox.isMarked (7));
    pump.start();
    pump.deliverNow();
    EXPECT_EQ (second.deliveries.size(), 2u);
    pump.removeClient (&second);
}

// Sixteen processors in one host: their pumps tick from one shared timer per interval, so the message
// thread wakes once per interval, not once per processor; each pump still delivers its own marks, one
// that stops from inside a round of another is not visited again, and the last one stopped stops the
// timer.
TEST (PluginMessagePump, PumpsWithOneIntervalShareOneTimer)
{
    ASSERT_EQ (PluginMessagePump::getNumSharedTimers(), 0);
    constexpr int count = 16;
    std::vector<std::unique_ptr<PluginMessagePump>> pumps;
    std::vector<std::unique_ptr<RecordingClient>> clients;
    for (int i = 0; i < count; ++i)
    {
        pumps.push_back (std::make_unique<PluginMessagePump> (5));
        clients.push_back (std::make_unique<RecordingClient>());
        pumps.back()->addClient (clients.back().get());
        pumps.back()->start();
    }
    PluginMessagePump slower (40);
    slower.start();
    EXPECT_EQ (PluginMessagePump::getNumSharedTimers(), 2) << "one timer per interval in use";

    // The first pump's delivery stops the last one: the last is not visited in that round.
    clients[0]->onDelivery = [&] { pumps[count - 1]->stop(); };
    std::thread audio ([&] {
        for (auto& client : clients)
            client->mailbox.mark (9);
    });
    audio.join();
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    const auto delivered = [&] {
        for (int i = 0; i < count - 1; ++i)
            if (clients[(size_t) i]->deliveries.empty())
                return false;
        return true;
    };
    while (! delivered() && juce::Time::getMillisecondCounter() < end)
        dispatchFor (5);
    for (int i = 0; i < count - 1; ++i)
        EXPECT_EQ (clients[(size_t) i]->deliveries.size(), 1u) << i;
    EXPECT_TRUE (clients[count - 1]->deliveries.empty()) << "stopped before its turn";
    EXPECT_TRUE (clients[count - 1]->mailbox.isMarked (9));

    for (auto& pump : pumps)
        pump->stop();
    EXPECT_EQ (PluginMessagePump::getNumSharedTimers(), 1);
    slower.stop();
    EXPECT_EQ (PluginMessagePump::getNumSharedTimers(), 0);
    // A stopped pump starts again on a timer of its own interval.
    pumps[3]->start();
    EXPECT_EQ (PluginMessagePump::getNumSharedTimers(), 1);
    pumps[3]->stop();
    for (int i = 0; i < count; ++i)
        pumps[(size_t) i]->removeClient (clients[(size_t) i].get());
}

namespace
{
/** The pacing test's clock: milliseconds that move only when the test moves them. */
double fakeNowMs = 0.0;
double fakeClock()
{
    return fakeNowMs;
}
} // namespace

TEST (PluginMessagePump, SlowDeliveriesUnderAFloodOfMarksLeaveTheLoopItsTurns)
{
    // A client each of whose deliveries takes 40 ms of a 10 ms interval and marks again at once (the audio
    // thread marking all the time). A tick or a wake after such a round runs nothing until as much time
    // again has passed; deliverNow is never held back; a quick round leaves no rest.
    fakeNowMs = 1000.0;
    PluginMessagePump pump (10, &fakeClock);
    RecordingClient client;
    double deliveryMs = 40.0;
    client.onDelivery = [&] {
        fakeNowMs += deliveryMs;
        client.mailbox.mark (3);
    };
    pump.addClient (&client);

    client.mailbox.mark (3);
    pump.deliverPaced(); // 1000 .. 1040: resting until 1080
    ASSERT_EQ (client.deliveries.size(), 1u);
    for (const double at : { 1040.0, 1060.0, 1079.9 })
    {
        fakeNowMs = at;
        pump.deliverPaced();
        EXPECT_EQ (client.deliveries.size(), 1u) << "a round ran while resting, at " << at;
    }
    EXPECT_TRUE (client.mailbox.hasMail()); // the marks wait for the next round
    pump.deliverNow();
    EXPECT_EQ (client.deliveries.size(), 2u);

    fakeNowMs = 1080.0;
    deliveryMs = 1.0;
    pump.deliverPaced(); // quick: no rest after it
    pump.deliverPaced();
    EXPECT_EQ (client.deliveries.size(), 4u);
    pump.removeClient (&client);
}
// An idle pump costs nothing: once a tick finds no mail, the shared timer stops and no round runs
// while nothing is marked; a mark on another thread (the audio thread's way) rings the doorbell and is
// delivered at once, without a tick, and the timer ticks again until a round finds nothing. A mark made
// while the pump goes to sleep is not lost. A pump with a client whose mail does not come through a
// mailbox keeps ticking. Neither sleeping nor waking registers anything with JUCE's event loop (the
// doorbell is registered when the pump starts): a registration calls the loop's listeners, which a
// host's thread may be changing meanwhile.
TEST (PluginMessagePump, AnIdlePumpSleepsUntilAMarkRingsTheDoorbell)
{
#if JUCE_LINUX || JUCE_BSD
    PluginMessagePump pump (5);
    RingingClient client;
    pump.addClient (&client);
    pump.start();
    const EventLoopWatch watch;
    ASSERT_TRUE (dispatchUntil ([&] { return pump.isSleeping(); })) << "an idle pump went on ticking";
    EXPECT_TRUE (PluginMessageDoorbell::isArmed());
    const int roundsAsleep = pump.getNumRounds();
    dispatchFor (100); // twenty intervals
    EXPECT_EQ (pump.getNumRounds(), roundsAsleep) << "rounds ran while asleep";

    // Marks from several threads at once: one ring, every mark delivered, the pump awake meanwhile.
    const long ringsBefore = PluginMessageDoorbell::getNumRings();
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back ([&client, t] { client.mailbox.mark (10 + t); });
    for (auto& producer : producers)
        producer.join();
    EXPECT_EQ (PluginMessageDoorbell::getNumRings() - ringsBefore, 1);
    ASSERT_TRUE (dispatchUntil ([&] { return ! client.deliveries.empty(); })) << "the ring was not heard";
    EXPECT_EQ (client.deliveries[0], (std::vector<int> { 10, 11, 12, 13 }));
    EXPECT_EQ (client.offMessageThread, 0);
    ASSERT_TRUE (dispatchUntil ([&] { return pump.isSleeping(); }));

    // A delivery that marks again keeps the pump awake for one more round, which delivers it.
    int again = 1;
    client.onDelivery = [&] {
        if (again-- > 0)
            client.mailbox.mark (20);
    };
    std::thread ([&] { client.mailbox.mark (21); }).join();
    ASSERT_TRUE (dispatchUntil ([&] { return client.deliveries.size() == 3u && pump.isSleeping(); }));
    EXPECT_EQ (client.deliveries[1], (std::vector<int> { 21 }));
    EXPECT_EQ (client.deliveries[2], (std::vector<int> { 20 }));
    client.onDelivery = nullptr;

    // A client that cannot ring: the pumps tick on.
    RecordingClient silent;
    pump.addClient (&silent);
    std::thread ([&] { client.mailbox.mark (30); }).join();
    ASSERT_TRUE (dispatchUntil ([&] { return client.deliveries.size() == 4u; }));
    dispatchFor (50);
    EXPECT_FALSE (pump.isSleeping());
    std::thread ([&] { silent.mailbox.mark (1); }).join();
    EXPECT_TRUE (dispatchUntil ([&] { return silent.deliveries.size() == 1u; }))
        << "the silent client's mark";
    pump.removeClient (&silent);
    ASSERT_TRUE (dispatchUntil ([&] { return pump.isSleeping(); }));

    // Stopped while asleep: a ring after that delivers nothing and leaves no timer behind.
    pump.stop();
    client.mailbox.mark (40);
    dispatchFor (50);
    EXPECT_EQ (client.deliveries.size(), 4u);
    EXPECT_EQ (PluginMessagePump::getNumSharedTimers(), 0);
    pump.removeClient (&client);
    EXPECT_EQ (watch.changes, 0) << "a round changed the descriptors of the event loop";
#else
    GTEST_SKIP() << "no doorbell on this platform: the pumps keep ticking";
#endif
}
} // namespace MARIVANE_UNITY_ID
