// The client's frames read by a second, independent implementation: a
// python3 standard-library peer plays the server and checks each request.
#include "isam/tarn_remote/RemoteTestSupport.h"
#include "support/BuildPaths.h"

#include "support/RunProgram.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace tarn::test {
namespace {

// Results from both sides of one run. Peer holds the python process's outcome and output, and an
// empty ClientFailure means the client thread caught no exception.
struct TPeerRun {
    tavix::test::ProgramRun Peer;
    std::string ClientFailure;
    int64_t ServerVersion = 0;
    std::vector<size_t> LargeChunks;
};

// The client runs on its own thread while the calling thread blocks in the peer process. The two
// meet through the port file: the client polls it for the number it has to connect to.
TPeerRun RunAgainstPeer(const std::string& mode)
{
    tavix::test::ScratchFolder folder;
    const std::string portFile = folder.File("port");
    TPeerRun run;
    std::thread client([&] {
        try {
            int port = 0;
            // A missing or still empty file leaves port at 0, so the loop tries again, up to 1000
            // times 20 ms, about 20 seconds.
            for (int i = 0; i < 1000 && port == 0; ++i) {
                std::ifstream(portFile) >> port;
                if (port == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            TDataSession session;
            session.SetRemote(true);
            session.SetNoCompression(mode != "internet");
            session.RemotePort = port;
            session.RemoteUser = "peer";
            session.SetRemotePassword("peer-pass");
            session.Connect();
            run.ServerVersion = session.ServerVersion();
            session.Login();
            session.SendSessionParams();
            // The expected LAN chunks add up to 65536 + 65536 + 18928 = 150000 bytes, 14 more than
            // the password itself.
            session.AddPassword(std::string(149986, 'q'));
            run.LargeChunks = session.LastWriteChunks();
            session.Logout();
        } catch (const std::exception& error) {
            // An exception leaving a thread function would end the whole test program, so it is
            // carried out as text.
            run.ClientFailure = error.what();
        }
    });
    run.Peer = tavix::test::RunPython({tavix::test::SourcePath("/tests/isam/tarn_remote/remote_peer.py"), portFile, mode});
    // The thread writes into run by reference, so it must have finished before run is returned.
    client.join();
    return run;
}

TEST(TarnRemotePeer, LanFramesAreReadByTheIndependentPeer)
{
    const TPeerRun run = RunAgainstPeer("lan");
    EXPECT_TRUE(run.Peer.Succeeded()) << run.Peer.Output << run.Peer.ErrorOutput;
    EXPECT_EQ(run.ClientFailure, "");
    EXPECT_EQ(run.ServerVersion, 32400);
    EXPECT_EQ(run.LargeChunks, (std::vector<size_t>{65536, 65536, 18928}));
}

TEST(TarnRemotePeer, InternetFramesAreCompressedButConnectIsNot)
{
    const TPeerRun run = RunAgainstPeer("internet");
    EXPECT_TRUE(run.Peer.Succeeded()) << run.Peer.Output << run.Peer.ErrorOutput;
    EXPECT_EQ(run.ClientFailure, "");
    // The same long run of one letter that takes three chunks uncompressed fits in a single one
    // here.
    EXPECT_EQ(run.LargeChunks.size(), 1u);
}

TEST(TarnRemotePeer, ConnectReplyWithOnlyASessionIdMeansAnOldServer)
{
    const TPeerRun run = RunAgainstPeer("old");
    EXPECT_TRUE(run.Peer.Succeeded()) << run.Peer.Output << run.Peer.ErrorOutput;
    EXPECT_EQ(run.ClientFailure, "");
    EXPECT_EQ(run.ServerVersion, 30300);
}

} // namespace
} // namespace tarn::test
