#pragma once
// The program: its records and its six windows, created in order.

#include <memory>

#include "match/program_records.h"

class TMainForm;
class TAboutBox;
class TEnginesDialogForm;
class TEditEngineDialogForm;
class TMatchDialogForm;
class TTournamentDialogForm;

class Program {
 public:
  // Creates the windows in their fixed order: main window, About box,
  // engine list, engine options, match set-up, tournament set-up.
  Program();
  ~Program();

  // Shows the main window maximised over its screen.
  void Show();

  ProgramRecords records;
  std::unique_ptr<TMainForm> MainForm;
  TAboutBox* AboutBox = nullptr;
  TEnginesDialogForm* EnginesDialogForm = nullptr;
  TEditEngineDialogForm* EditEngineDialogForm = nullptr;
  TMatchDialogForm* MatchDialogForm = nullptr;
  TTournamentDialogForm* TournamentDialogForm = nullptr;
};
