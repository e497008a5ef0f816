// One calling side of the program, assembled from its real modules with recorders for
// the windows it reports to.
#pragma once

#include "core/activity_log.h"
#include "core/connections.h"
#include "call/call_services.h"
#include "call/frm_con_status.h"
#include "call/outgoing.h"
#include "call/teardown.h"
#include "directory/directory_client.h"
#include "core/engine_binding.h"
#include "support/call_side.h"
#include "support/fakes.h"

#include <QLabel>

#include <string>
#include <vector>

namespace plx::test {

// Wires the call services, teardown, outgoing calls and directory client to one ProgramState and
// one Connections, so a test can drive the calls or the directory and read the effect from the
// state, the recorders or the log. Members are built in declaration order and several are given
// earlier ones, so a new member belongs below what it uses.
struct RecordingChat : ChatPort {
    int shown = 0;
    std::string conversation;
    std::vector<std::string> queued;
    void showChat() override { ++shown; }
    void appendToConversation(const std::string& text) override { conversation += text; }
    void queueLine(const std::string& line) override { queued.push_back(line); }
};

struct CallWorld {
    SideState state;
    Connections net;
    RecordingMessages messages;
    ActivityLog log;
    RecordingIndicators indicators;
    RecordingSound sound;
    EngineBinding engine;
    RecordingChat chat;
    int connectHidden = 0;
    SideCallEvents events{state};
    CallServices services{net,   state.call, state.settings, state.media.counters, log,
                          messages, indicators, sound, engine, chat, events,
                          [this] { ++connectHidden; }, [] {}, listUsers(state.directory)};
    FrmConStatus statusWindow;
    Teardown teardown{services};
    OutgoingCalls calls{services, teardown, statusWindow};
    DirectoryClient directory{net, state.settings, state.directory, messages};

    CallWorld() {
        net.ippControl.initialise();
        net.ippClient.initialise();
        net.ippServer.initialise();
        net.ipdControl.initialise();
        net.ipdPlx.initialise();
        net.ippServer.setEomMarker("<ET>");
        net.ippClient.setEomMarker("<E>");
        state.settings.Name = "Ann";
        state.settings.EMail = "ann@example.org";
        state.settings.Location = "Boston";
        state.settings.Comment = "";
        state.settings.ShowOnList = true;
        net.localAddress = "127.0.0.1";
        // Calls and directory need each other, so they are joined only after both are built.
        directory.setEmailAnswers(&calls);
        calls.setEmailDirectory(&directory);
        // The one-letter date plus ": " gives the three characters that entries() cuts off; a
        // longer date needs a larger count there.
        log.setClock([] { return std::string("D"); });
    }

    FrmConStatus& status() { return calls.statusWindow(); }
    std::string statusText() { return status().pnlConStatus->text().toStdString(); }
    // Log lines without their date.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const std::string& line : log.lines()) out.push_back(line.substr(3));  // "D: "

        return out;
    }
};

}  // namespace plx::test
