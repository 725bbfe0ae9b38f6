// FindScan: the find search of one article view that holds its text (styled DSL text, plain
// text, or text pulled out of a page). The view gives it its text; FindScan follows the model's
// `request` and `currentOrdinal`, runs ArticleTextSearch on the task pool (user-initiated), hands
// the count to the model with the request's generation and calls `paint` on the UI executor with
// the ranges and the current ordinal whenever either changes.
//
// - A new request or new text cancels the scan still running; only the latest scan reports.
// - An empty query (or no text) paints nothing and reports nothing: the model has set 0 itself.
// - Destroying the FindScan cancels its scan and drops a result already on its way, so a
//   dismantled view never reports (and the model drops stale generations anyway).
// - Ranges are UTF-16 positions (what QString and QTextCursor count) unless the text was given
//   as UTF-8, then byte offsets.
//
// Threading: construct, use and destroy on the UI executor.
// REQUIRES: the model, the executor and the pool outlive the FindScan.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "find/article_find_model.h"
#include "find/article_text_search.h"
#include "runtime/observable.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::find {

class FindScan {
 public:
  using Paint = std::function<void(const std::vector<TextRange>& ranges, std::int64_t currentOrdinal)>;

  FindScan(ArticleFindModel& model, runtime::UiExecutor& ui, runtime::TaskPool& pool, Paint paint);
  ~FindScan();
  FindScan(const FindScan&) = delete;
  FindScan& operator=(const FindScan&) = delete;

  // The text the view shows; rescans at once when a search is on.
  void setText(std::u16string text);
  void setTextUtf8(std::string text);

  // The ranges of the last finished scan.
  const std::vector<TextRange>& ranges() const { return ranges_; }

 private:
  void scan();
  void finished(std::uint64_t ticket, std::uint64_t generation, std::vector<TextRange> ranges);

  ArticleFindModel& model_;
  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  Paint paint_;
  std::shared_ptr<const std::u16string> text16_;
  std::shared_ptr<const std::string> text8_;
  FindRequest request_;
  std::vector<TextRange> ranges_;
  std::int64_t ordinal_ = 0;
  std::uint64_t ticket_ = 0;
  runtime::TaskHandle task_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  runtime::Subscription requestSubscription_;
  runtime::Subscription ordinalSubscription_;
};

}  // namespace tarnwick::find
