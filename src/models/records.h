#pragma once
// The stored records: the six of the original schema and the transfers.
// Plain data, a member per column and nothing else (models/record_fields.h
// lists them once); the records a row points to travel beside it in the
// views below.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/time.h"

namespace talerwerk {

struct User {
  uint64_t ID = 0;
  std::string Name;
  std::string Email;
  std::string PasswordHash;
  Time CreatedAt;
  Time UpdatedAt;
};

struct Category {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  std::string Name;
  std::string Description;
  std::string Color = "#6B7280";
  std::string Icon = "💰";
  Time CreatedAt;
  Time UpdatedAt;
};

struct BankAccount {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  std::string Name;
  std::string Bank;
  std::string IBAN;
  double Balance = 0;
  std::string AccountType;
  Time CreatedAt;
  Time UpdatedAt;
};

struct Depot {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  std::string Name;
  std::string Broker;
  std::string DepotNumber;
  double TotalValue = 0;
  Time CreatedAt;
  Time UpdatedAt;
};

struct RecurrenceRule {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  double Amount = 0;
  std::string Description;
  std::optional<uint64_t> CategoryID;
  std::string Type;
  std::optional<uint64_t> BankAccountID;
  std::string Interval;
  int64_t IntervalCount = 1;
  Time StartDate;
  std::optional<Time> EndDate;
  std::optional<int64_t> DayOfWeek;
  std::optional<int64_t> DayOfMonth;
  bool IsActive = true;
  std::optional<Time> LastGenerated;
  Time CreatedAt;
  Time UpdatedAt;

  // The first date of the rule after `from`, or nothing (paused, ended,
  // unknown interval).
  std::optional<Time> GetNextOccurrence(const Time& from) const;
};

struct Transaction {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  std::optional<uint64_t> BankAccountID;
  std::optional<uint64_t> CategoryID;
  double Amount = 0;
  std::string Description;
  std::string Type;
  Time Date;
  bool IsRecurring = false;
  std::optional<uint64_t> RecurrenceRuleID;
  Time CreatedAt;
  Time UpdatedAt;
};

// Money moved between two of the user's own bank accounts: neither income nor
// expense, so no figure but the two balances sees it.
struct Transfer {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  uint64_t FromAccountID = 0;
  uint64_t ToAccountID = 0;
  double Amount = 0;  // above 0
  Time Date;
  std::string Description;
  Time CreatedAt;
  Time UpdatedAt;
};

// A transaction as the pages and the dashboard's answer show it: the row and,
// when the read that joins them found them among the user's rows, its
// category and bank account.
struct TransactionView {
  Transaction row;
  std::optional<Category> category;
  std::optional<BankAccount> account;
};

// A recurrence rule with its category and bank account, as TransactionView.
struct RecurrenceRuleView {
  RecurrenceRule row;
  std::optional<Category> category;
  std::optional<BankAccount> account;
};

}  // namespace talerwerk
