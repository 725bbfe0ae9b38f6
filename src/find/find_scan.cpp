/*
 * Keeps one view's match highlights in step with its text, its query and the current match. A new
 * request or text goes through scan, which clears the old ranges and starts a pool task; the task
 * only searches and posts its ranges back, and finished takes them in on the UI executor. The
 * members are thus changed on that executor alone, and ticket_ tells the latest scan from older
 * ones.
 */
#include "find/find_scan.h"

namespace tarnwick::find {

FindScan::FindScan(ArticleFindModel& model, runtime::UiExecutor& ui, runtime::TaskPool& pool, Paint paint)
    : model_(model), ui_(ui), pool_(pool), paint_(std::move(paint)) {
  ordinal_ = model_.currentOrdinal.get();
  requestSubscription_ = model_.request.subscribe([this](const FindRequest& request) {
    request_ = request;
    scan();
  });
  ordinalSubscription_ = model_.currentOrdinal.subscribe([this](const std::int64_t& ordinal) {
    if (ordinal == ordinal_) return;
    ordinal_ = ordinal;
    if (!ranges_.empty()) paint_(ranges_, ordinal_);
  });
}

FindScan::~FindScan() {
  requestSubscription_.cancel();
  ordinalSubscription_.cancel();
  task_.cancel();
}

void FindScan::setText(std::u16string text) {
  text16_ = std::make_shared<const std::u16string>(std::move(text));
  text8_.reset();
  scan();
}

void FindScan::setTextUtf8(std::string text) {
  text8_ = std::make_shared<const std::string>(std::move(text));
  // scan looks at text16_ first, so a UTF-16 text left here would hide the new UTF-8 one.
  text16_.reset();
  scan();
}

void FindScan::scan() {
  task_.cancel();
  // Raised before the early return below, so emptying the query also outdates a result that is
  // already posted.
  const std::uint64_t ticket = ++ticket_;
  const bool hadRanges = !ranges_.empty();
  ranges_.clear();
  if (request_.query.empty() || (!text16_ && !text8_)) {
    if (hadRanges) paint_(ranges_, ordinal_);
    return;
  }
  // Old highlights go at once: they belong to the previous query or text.
  if (hadRanges) paint_(ranges_, ordinal_);
  // The task shares ownership of the text, so setText can replace text16_ while the old text is
  // still being searched.
  task_ = pool_.submit(
      runtime::TaskPriority::userInitiated,
      [text16 = text16_, text8 = text8_, request = request_, ticket, alive = std::weak_ptr<int>(alive_), &ui = ui_,
       this](std::stop_token stop) {
        std::vector<TextRange> ranges;
        if (text16) {
          // The search works on UTF-8 bytes, so its ranges are mapped back: in "é1" the query "1"
          // matches bytes [2, 3), which become UTF-16 positions [1, 2).
          const std::string utf8 = utf8FromUtf16(*text16);
          ranges = utf16Ranges(utf8, ArticleTextSearch::matchRanges(utf8, request.query, request.caseSensitive,
                                                                    request.tokenized, stop));
        } else {
          ranges = ArticleTextSearch::matchRanges(*text8, request.query, request.caseSensitive, request.tokenized, stop);
        }
        if (stop.stop_requested()) return;
        ui.post([alive, this, ticket, generation = request.generation, ranges = std::move(ranges)]() mutable {
          if (alive.lock()) finished(ticket, generation, std::move(ranges));
        });
      });
}

void FindScan::finished(std::uint64_t ticket, std::uint64_t generation, std::vector<TextRange> ranges) {
  if (ticket != ticket_) return;
  ranges_ = std::move(ranges);
  model_.report(static_cast<std::int64_t>(ranges_.size()), generation);
  // Read after report, so a move of the ordinal made while the model takes the count reaches this
  // paint.
  ordinal_ = model_.currentOrdinal.get();
  paint_(ranges_, ordinal_);
}

}  // namespace tarnwick::find
