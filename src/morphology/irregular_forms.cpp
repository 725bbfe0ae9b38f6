/*
 * Turns a table written base first into a map from each irregular form to its bases. The first
 * call to irregularForms() builds the map and later calls share it. Its keys and values are views
 * of string literals, so the map owns no text.
 */
#include "morphology/irregular_forms.h"

#include <initializer_list>

namespace tarnwick::morphology {
namespace {

// An initializer_list does not own its elements; they live as long as the row they initialize,
// here the whole program. Forms must be spelled in folded lower case, because baseFormsOf() looks
// up the folded word exactly.
struct Row {
  std::string_view base;
  std::initializer_list<std::string_view> forms;
};

// Base form first, then its irregular forms. No form occurs in two rows.
const Row kRows[] = {
    // verbs
    {"be", {"am", "is", "are", "was", "were", "been", "being"}},
    {"have", {"has", "had", "having"}},
    {"do", {"does", "did", "done", "doing"}},
    {"go", {"goes", "went", "gone", "going"}},
    {"say", {"says", "said"}},
    {"make", {"made"}},
    {"come", {"came"}},
    {"run", {"ran"}},
    {"eat", {"ate", "eaten"}},
    {"see", {"saw", "seen"}},
    {"take", {"took", "taken"}},
    {"get", {"got", "gotten"}},
    {"give", {"gave", "given"}},
    {"find", {"found"}},
    {"think", {"thought"}},
    {"bring", {"brought"}},
    {"buy", {"bought"}},
    {"catch", {"caught"}},
    {"teach", {"taught"}},
    {"know", {"knew", "known"}},
    {"grow", {"grew", "grown"}},
    {"fly", {"flew", "flown"}},
    {"draw", {"drew", "drawn"}},
    {"throw", {"threw", "thrown"}},
    {"write", {"wrote", "written"}},
    {"speak", {"spoke", "spoken"}},
    {"break", {"broke", "broken"}},
    {"choose", {"chose", "chosen"}},
    {"drive", {"drove", "driven"}},
    {"ride", {"rode", "ridden"}},
    {"rise", {"rose", "risen"}},
    {"fall", {"fell", "fallen"}},
    {"hold", {"held"}},
    {"keep", {"kept"}},
    {"sleep", {"slept"}},
    {"feel", {"felt"}},
    {"leave", {"left"}},
    {"lose", {"lost"}},
    {"mean", {"meant"}},
    {"meet", {"met"}},
    {"pay", {"paid"}},
    {"sit", {"sat"}},
    {"stand", {"stood"}},
    {"tell", {"told"}},
    {"win", {"won"}},
    {"sell", {"sold"}},
    {"send", {"sent"}},
    {"spend", {"spent"}},
    {"build", {"built"}},
    {"swim", {"swam", "swum"}},
    {"sing", {"sang", "sung"}},
    {"drink", {"drank", "drunk"}},
    {"begin", {"began", "begun"}},
    {"ring", {"rang", "rung"}},
    // nouns
    {"man", {"men"}},
    {"woman", {"women"}},
    {"child", {"children"}},
    {"foot", {"feet"}},
    {"tooth", {"teeth"}},
    {"goose", {"geese"}},
    {"mouse", {"mice"}},
    {"person", {"people"}},
    {"ox", {"oxen"}},
    {"life", {"lives"}},
    {"leaf", {"leaves"}},
    {"knife", {"knives"}},
    {"wife", {"wives"}},
    {"half", {"halves"}},
    {"wolf", {"wolves"}},
    {"self", {"selves"}},
    // adjectives
    {"good", {"better", "best"}},
    {"bad", {"worse", "worst"}},
    {"far", {"further", "furthest", "farther", "farthest"}},
    {"little", {"less", "least"}},
    {"old", {"elder", "eldest"}},
};

}  // namespace

// baseFormsOf() offers these bases before its suffix guesses. For "lives" the table gives "life"
// first, and the "-ves" rule then adds "lif" while its own "life" is dropped as a repeat.
const std::unordered_map<std::string_view, std::vector<std::string_view>>& irregularForms() {
  // Initialization of a local static runs once even when several threads arrive together; the
  // others wait for it.
  static const auto table = [] {
    std::unordered_map<std::string_view, std::vector<std::string_view>> map;
    for (const Row& row : kRows) {
      // The "go" row yields "goes", "went", "gone" and "going", each mapped to "go". The base
      // itself gets no entry. A form listed in two rows would keep both bases, in row order.
      for (std::string_view form : row.forms) map[form].push_back(row.base);
    }
    return map;
  }();
  return table;
}

}  // namespace tarnwick::morphology
