#pragma once
// The window's controller without a window, for tests: its view is the
// recording fake, both engines are played by the test over pipes, and the
// test itself plays the UI thread (ticks and the queued hand-over steps).
// A game of a match is running once the rig is set up.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "connection/debug_log.h"
#include "match/controller.h"
#include "platform/ui_dispatcher.h"
#include "support/pipe_engines.h"
#include "support/quick_waits.h"
#include "support/recording_views.h"
#include "support/temp_dir.h"

class ControllerRig : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterTempWorkingDir();
    log.Open();
    controller = std::make_unique<GameController>(view, dispatcher, log, registry, ".", QuickWaits());
    white.Attach(controller->engineSlots.firstEngine, "Alpha");
    black.Attach(controller->engineSlots.secondEngine, "Beta");
    controller->match.gameNumber = 0;
    controller->match.timeControl = 300000;
    std::snprintf(controller->match.pgnFileName, sizeof controller->match.pgnFileName, "games.pgn");
    ASSERT_TRUE(controller->StartReaders());
  }
  void TearDown() override {
    controller->StopReaders();
    PipeEngine::Detach(controller->engineSlots.firstEngine);
    PipeEngine::Detach(controller->engineSlots.secondEngine);
    controller.reset();
  }

  RecordingMatchView view;
  UiDispatcher dispatcher;
  DebugLog log;
  EngineRegistry registry;
  std::unique_ptr<GameController> controller;
  PipeEngine white, black;  // the engines of the first and the second slot
};
