// LegalActions against the real table: for states met in self-play, the moves that the table's
// buttons make (under every reachable arrangement of its panels, after the buttons' own refresh)
// are exactly the moves LegalActions offers.
#include <functional>

#include "cli/truco_sim/SelfPlay.h"
#include "engine/LegalActions.h"
#include "engine/Rules.h"
#include "table/TableObjects.h"
#include "table/UIGameManager.h"
#include "tests/offline/offline_support.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::FlorState;
using Constants::Truco::Player;
using table::IsInteractable;
using table::IsShown;

// States met during self-play, seat by seat, with both seats playing at random.
class StateCollector final : public selfplay::Observer {
 public:
  // Keeps the state before the move, since that is the one in which a seat still had its choice.
  void Moved(const GameData& before, const GameData&, Player, const Action*) override {
    states.push_back(before);
  }
  std::vector<GameData> states;
};

// Random play on both seats takes calls and answers that a sensible player would pass over, which
// spreads the states wider. The seed is fixed, so a failing state can be met again.
std::vector<GameData> SelfPlayStates(bool flor, int matches) {
  selfplay::Settings settings;
  settings.seat1 = selfplay::Policy::RANDOM;
  settings.seat2 = selfplay::Policy::RANDOM;
  settings.flor = flor;
  selfplay::SelfPlayer player(settings);
  StateCollector collector;
  for (int index = 0; index < matches; ++index) player.PlayMatch(77, index, &collector);
  return collector.states;
}

// Looks for an equal state by its values. Two different buttons or actions that lead to the same
// state therefore count as one move.
bool Contains(const std::vector<GameData>& states, const GameData& state) {
  for (const GameData& each : states) {
    if (each.SameValues(state)) return true;
  }
  return false;
}

// Turns both sides into resulting states so that they can be compared: TableMoves presses the
// usable buttons and LegalMoves applies the offered actions, each on a copy of the same starting
// state.
class TableAgreement : public OfflineTable {
 protected:
  enum class Panels { CLOSED, ENVIDO_OPEN, ANSWER_OPEN };

  // The buttons as the controller's refresh leaves them for `gs` and `seat` with the panels
  // arranged as given (every button first shown and unusable, the flor button hidden, as the
  // screen starts them).
  void Refresh(const GameData& gs, Player seat, Panels panels) {
    GameManagerOffline& t = *Table();
    // The whole set is put back first, because the same table objects serve every state and would
    // otherwise still show what an earlier refresh or press left.
    for (const auto* list : {&t.envidoButtons, &t.trucoButtons, &t.quieroNoQuieroButtons}) {
      for (runtime::GameObject* button : *list) {
        table::Show(button, true);
        table::DisableButton(button);
      }
    }
    table::Show(t.florButton, false);
    // The panel flags are set before the updates below, which receive these animators together
    // with the state.
    t.animPanelEnvido->SetBool("PanelIsIn", panels == Panels::ENVIDO_OPEN);
    t.animPanelQuiero->SetBool("PanelIsIn", panels == Panels::ANSWER_OPEN);
    UIGameManager::UpdateQuieroAndNoQuieroButtons(gs, seat, t.quieroNoQuieroButtons,
                                                  t.animPanelQuiero);
    UIGameManager::UpdateTrucoButtons(gs, seat, t.trucoButtons, t.animPanelQuiero);
    UIGameManager::UpdateMazoButton(gs, seat, t.mazoButton);
    UIGameManager::UpdateEnvidoButtons(gs, seat, t.envidoButtons, t.animPanelEnvido);
    // Without flor this update is skipped and the button stays hidden from the reset above, so
    // TableMoves finds no flor button to press.
    if (gs.florIsActive) {
      UIGameManager::UpdateFlorButton(gs, seat, t.florButton, t.animFlorButton);
    }
  }

  // A null button counts as unusable, which lets a lookup return null when there is nothing to
  // press.
  static bool Usable(runtime::GameObject* button) {
    return button != nullptr && IsShown(button) && IsInteractable(button);
  }

  // Every state the table's call, answer, flor and mazo buttons lead to from `gs` (cards apart).
  std::vector<GameData> TableMoves(const GameData& gs, Player seat) {
    GameManagerOffline& t = *Table();
    using Press = std::function<UIGameManager::Move(GameData&)>;
    const Player caller = UIGameManager::LocalCaller(seat);
    // Each entry pairs a lookup with a press. The lookup runs again after every refresh, so it
    // sees the button as it stands for the current panels.
    std::vector<std::pair<std::function<runtime::GameObject*()>, Press>> buttons;
    // The returned lookup holds a reference to the list, which belongs to the table and so
    // outlives it; the index is copied.
    auto at = [](const table::ButtonList& list, size_t index) {
      return [&list, index] { return table::At(list, index); };
    };
    buttons.push_back({at(t.envidoButtons, 1), [&](GameData& s) {
                         return UIGameManager::ButtonEnvido(s, seat, t.envidoButtons,
                                                            t.animPanelEnvido);
                       }});
    buttons.push_back({at(t.envidoButtons, 2), [&](GameData& s) {
                         return UIGameManager::ButtonRealEnvido(s, seat, t.envidoButtons,
                                                                t.animPanelEnvido);
                       }});
    buttons.push_back({at(t.envidoButtons, 3), [&](GameData& s) {
                         return UIGameManager::ButtonFaltaEnvido(s, seat, t.envidoButtons,
                                                                 t.animPanelEnvido);
                       }});
    // The operation and the seat are captured by value, because the press runs after this helper
    // has returned and its parameters are gone.
    auto truco = [&](size_t index, auto operation) {
      buttons.push_back({at(t.trucoButtons, index), [&t, seat, operation](GameData& s) {
                           return operation(s, seat, t.trucoButtons, t.animPanelQuiero,
                                            t.animPanelEnvido);
                         }});
    };
    truco(0, &UIGameManager::ButtonTruco);
    truco(1, &UIGameManager::ButtonReruco);
    truco(2, &UIGameManager::ButtonValeCuatro);
    // Positions 3 and 4 repeat the calls of positions 1 and 2. When both buttons of a call are
    // usable, their equal results are merged below.
    truco(3, &UIGameManager::ButtonReruco);
    truco(4, &UIGameManager::ButtonValeCuatro);
    auto answer = [&](size_t index, bool quiero) {
      buttons.push_back(
          {at(t.quieroNoQuieroButtons, index), [&t, seat, quiero](GameData& s) {
             return (quiero ? &UIGameManager::ButtonQuiero : &UIGameManager::ButtonNoQuiero)(
                 s, seat, t.quieroNoQuieroButtons, t.animPanelEnvido, t.animPanelQuiero);
           }});
    };
    // Two buttons accept and two refuse. Position 0 of this list is not pressed as a move; it only
    // tells below whether the answer panel can be opened.
    answer(1, true);
    answer(2, true);
    answer(3, false);
    answer(4, false);
    buttons.push_back({[&t] { return t.mazoButton; },
                       [&](GameData& s) { return UIGameManager::ButtonMazo(s, seat); }});
    // The flor button holds the buttons that sing it.
    buttons.push_back({[&t]() -> runtime::GameObject* {
                         // A hidden flor button gives null here, so the buttons inside it are not
                         // tried.
                         if (!IsShown(t.florButton)) return nullptr;
                         auto inside = t.florButton->GetComponentsInChildren<runtime::Button>(true);
                         return inside.empty() ? nullptr : &inside[0]->gameObject();
                       },
                       [&](GameData& s) {
                         return UIGameManager::ButtonFlor(s, t.animFlorButton, t.animPanelEnvido,
                                                          t.animPanelQuiero);
                       }});

    // The panels open from the bar: the envido panel with its opener, the answer panel with
    // its own; opening one closes the other.
    std::vector<Panels> reachable = {Panels::CLOSED};
    // The openers must be read with both panels closed, since that is the arrangement from which a
    // player would use them.
    Refresh(gs, seat, Panels::CLOSED);
    if (Usable(table::At(t.envidoButtons, 0))) reachable.push_back(Panels::ENVIDO_OPEN);
    if (Usable(table::At(t.quieroNoQuieroButtons, 0))) reachable.push_back(Panels::ANSWER_OPEN);

    std::vector<GameData> moves;
    for (const Panels panels : reachable) {
      for (auto& [button, press] : buttons) {
        // Refreshed before every single button, not once per arrangement, because a press receives
        // the buttons and animators and may change them for the next one.
        Refresh(gs, seat, panels);
        if (!Usable(button())) continue;
        GameData after = gs;
        // A press may change the state itself or return a move for the caller to apply. Both ways
        // end in after, so the comparison below treats them alike.
        if (const UIGameManager::Move move = press(after)) ApplyAction(after, caller, *move);
        // A press that changes nothing is no move, and a state reached through another button or
        // panel arrangement is kept once.
        if (!after.SameValues(gs) && !Contains(moves, after)) moves.push_back(after);
      }
    }
    return moves;
  }

  // Cards are left out because they are not played with these buttons. Equal results are not
  // merged here, as the test only asks whether a state is contained.
  static std::vector<GameData> LegalMoves(const GameData& gs, Player seat) {
    std::vector<GameData> moves;
    for (const Action& action : LegalActions(gs, seat)) {
      if (action.kind == Action::Kind::PLAY_CARD) continue;
      GameData after = gs;
      ApplyAction(after, seat, action);
      moves.push_back(after);
    }
    return moves;
  }
};

// Checks both directions for each state: every offered action must have a button that gives the
// same result, and every usable button that changes the state must match an offered action.
TEST_F(TableAgreement, TheButtonsOfferWhatLegalActionsOffers) {
  Open(5, /*flor=*/true);
  int checked = 0;
  for (const bool flor : {true, false}) {
    for (const GameData& gs : SelfPlayStates(flor, 60)) {
      // Both seats are tried, including the one that is not to act, so a button left usable out of
      // turn is caught as well.
      for (const Player seat : {Player::PLAYER_1, Player::PLAYER_2}) {
        const std::vector<GameData> table = TableMoves(gs, seat);
        const std::vector<GameData> legal = LegalMoves(gs, seat);
        ++checked;
        for (const Action& action : LegalActions(gs, seat)) {
          if (action.kind == Action::Kind::PLAY_CARD) {
            // For a card only the turn is checked, since TableMoves has no card drops to compare
            // it with.
            EXPECT_EQ(gs.playerPlay, seat) << "a card offered out of turn";
            continue;
          }
          // The action is applied again here instead of reading the result from legal, so that a
          // failure can name it.
          GameData after = gs;
          ApplyAction(after, seat, action);
          EXPECT_TRUE(Contains(table, after))
              << ActionName(action) << " is offered but no button makes it (seat "
              << Constants::Truco::ToInt(seat) << ")";
        }
        for (const GameData& move : table) {
          EXPECT_TRUE(Contains(legal, move))
              << "a button makes a move LegalActions does not offer"
              << " (seat " << Constants::Truco::ToInt(seat) << ", truco "
              << Constants::Truco::ToInt(gs.trucoState) << ", envido "
              << Constants::Truco::ToInt(gs.envidoState) << ", flor "
              << Constants::Truco::ToInt(gs.florState) << ")";
        }
        // Stops at the first state that fails, because the same disagreement would otherwise be
        // printed for many similar states.
        if (HasFailure()) return;
      }
    }
  }
  // Each state counts twice, once per seat, so this asks for more than 2,000 states from the 120
  // matches and guards against a run that compared almost nothing.
  EXPECT_GT(checked, 4000);
}

}  // namespace
}  // namespace truco::offline_testing
