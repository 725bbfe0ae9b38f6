/*
 * Takes a scan of picked paths through closed, scanning and reviewing states, and prepares the
 * result for adding. reduce() sets the state and returns the work: Start yields an effect that
 * sends Completed with the same id, and Close yields a cancellation. The model turns its calls
 * into events for a runtime over this machine and mirrors observed states into state_. The free
 * functions work on plain item lists and treat an item as tickable only if it has a format name
 * and isn't registered yet.
 */
#include "scan/candidate_scan_machine.h"

#include <utility>

namespace tarnwick::scan {
namespace {

// Key shared by Start, which tags its effect with it, and Close, which cancels by it.
enum class ScanEffect { scan };

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

runtime::Effect<CandidateScanMachine::Event> CandidateScanMachine::reduce(State& state, const Event& event) const {
  using Fx = runtime::Effect<Event>;
  return std::visit(
      Overload{
          [&](const Start& start) -> Fx {
            state = Scanning{start.id};
            // Copied so that the effect, which can outlive this call, holds no reference to the
            // machine.
            Validator run = validator;
            return Fx::run([start, run](const runtime::Send<Event>& send, std::stop_token stop) {
                     ValidationResult result =
                         run ? run(start, stop)
                             : buildCandidates(start.picked, start.existing, start.deep, stop, kDefaultCandidateCap,
                                               start.locale);
                     // A cancelled scan sends nothing, so a partial list never reaches review.
                     if (stop.stop_requested() || result.cancelled) return;
                     send(Completed{start.id, std::make_shared<const std::vector<ValidationItem>>(std::move(result.items)),
                                    result.capped});
                   })
                .cancellable(ScanEffect::scan, true);
          },
          [&](const Completed& completed) -> Fx {
            // Both the phase and the id must match. After Start A and then Start B, the state is
            // Scanning B, so a late Completed A changes nothing; nor does one arriving after
            // Close.
            if (state == State{Scanning{completed.id}}) {
              state = Reviewing{completed.id, completed.items, completed.capped};
            }
            return Fx::none();
          },
          [&](const Edit& edit) -> Fx {
            // An edit outside review is ignored.
            if (auto* reviewing = std::get_if<Reviewing>(&state)) reviewing->items = edit.items;
            return Fx::none();
          },
          [&](const Close&) -> Fx {
            state = Closed{};
            return Fx::cancel(ScanEffect::scan);
          },
      },
      event);
}

CandidateScanModel::CandidateScanModel(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                       CandidateScanMachine::Validator validator)
    : runtime_(std::make_unique<runtime::Runtime<CandidateScanMachine>>(
          ui, pool, State{CandidateScanMachine::Closed{}}, CandidateScanMachine{std::move(validator)})) {
  runtime_->observe([this](const State& state) { state_.set(state); });
}

// Tears the runtime down while state_, which the observer writes through this, still exists.
CandidateScanModel::~CandidateScanModel() { runtime_->teardown(); }

const CandidateScanModel::State& CandidateScanModel::current() const { return runtime_->state(); }

void CandidateScanModel::start(std::vector<std::filesystem::path> picked, std::vector<Existing> existing, bool deep,
                               std::string locale) {
  // A fresh id for each start is what lets reduce() tell this scan's result from an older one's.
  runtime_->send(CandidateScanMachine::Start{runtime::Uuid::random(), std::move(picked), std::move(existing), deep,
                                             std::move(locale)});
}

void CandidateScanModel::edit(std::vector<ValidationItem> items) {
  runtime_->send(CandidateScanMachine::Edit{std::make_shared<const std::vector<ValidationItem>>(std::move(items))});
}

void CandidateScanModel::close() { runtime_->send(CandidateScanMachine::Close{}); }

std::vector<ValidationItem> CandidateScanModel::candidates() const {
  if (const auto* reviewing = std::get_if<CandidateScanMachine::Reviewing>(&current())) {
    if (reviewing->items) return *reviewing->items;
  }
  return {};
}

std::vector<ValidationItem> withAllSelected(std::vector<ValidationItem> items, bool value) {
  for (auto& item : items) {
    if (!item.formatName || item.alreadyRegistered) continue;
    // Selecting all skips duplicates, leaving one ticked by hand as it is, while clearing reaches
    // them too. Given a plain, a duplicate and a registered item, true ticks the first and false
    // clears the first two.
    if (value && item.duplicateOf) continue;
    item.isSelected = value;
  }
  return items;
}

CandidateCounts countCandidates(const std::vector<ValidationItem>& items) {
  CandidateCounts counts;
  for (const auto& item : items) {
    // The counts overlap: a ticked duplicate with a format name that isn't registered adds one to
    // selectable, selected and duplicates.
    const bool tickable = item.formatName && !item.alreadyRegistered;
    if (tickable) ++counts.selectable;
    if (tickable && item.isSelected) ++counts.selected;
    if (item.duplicateOf) ++counts.duplicates;
    if (item.alreadyRegistered) ++counts.already;
  }
  return counts;
}

std::vector<std::filesystem::path> locationsToAdd(const std::vector<ValidationItem>& items) {
  std::vector<std::filesystem::path> urls;
  for (const auto& item : items) {
    // Tests more than the tick, because withAllSelected() leaves isSelected untouched on items
    // that can't be added.
    if (item.isSelected && item.formatName && !item.alreadyRegistered) urls.push_back(item.url);
  }
  return urls;
}

}  // namespace tarnwick::scan
