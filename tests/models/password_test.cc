/*
 * Exercises password hashing and checking as a pair: HashPassword gives a bcrypt text or an error,
 * and CheckPassword compares a password with such a text and answers no when it can't read it. The
 * tests pin the format of new hashes, the input limits that bcrypt itself would pass over
 * silently, and the reading of hashes made elsewhere.
 */
#include "models/password.h"

#include <gtest/gtest.h>

#include <string>

namespace talerwerk {
namespace {

TEST(PasswordTest, HashIsBcrypt2aCost10AndChecks) {
  const auto hash = HashPassword("geheim");
  ASSERT_TRUE(hash.has_value()) << hash.error();
  // The prefix $2a$10$ takes 7 characters, the salt 22 and the digest 31, which makes 60.
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_TRUE(hash->starts_with("$2a$10$")) << *hash;
  EXPECT_TRUE(CheckPassword("geheim", *hash));
  EXPECT_FALSE(CheckPassword("Geheim", *hash));
  EXPECT_FALSE(CheckPassword("", *hash));
}

// Equal passwords must not be recognisable by equal hashes. Both still check, since the salt is
// read back from the hash text.
TEST(PasswordTest, FreshSaltEveryTime) {
  const auto a = HashPassword("gleich");
  const auto b = HashPassword("gleich");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(CheckPassword("gleich", *a));
  EXPECT_TRUE(CheckPassword("gleich", *b));
}

// The limit counts bytes, and 72 is the last length that bcrypt uses in full. Hashing refuses a
// longer password, and checking must refuse it too, or anything beginning with the right 72 bytes
// would match.
TEST(PasswordTest, LengthLimitAndNulByte) {
  const std::string max(72, 'x');
  const auto hash = HashPassword(max);
  ASSERT_TRUE(hash.has_value()) << hash.error();
  EXPECT_TRUE(CheckPassword(max, *hash));
  // bcrypt would ignore the 73rd byte, so that password must not match.
  EXPECT_FALSE(CheckPassword(max + "y", *hash));
  EXPECT_FALSE(HashPassword(std::string(73, 'x')).has_value());

  // The explicit length keeps the bytes after the NUL; without it the string would end at "ab".
  const std::string with_nul("ab\0cd", 5);
  EXPECT_FALSE(HashPassword(with_nul).has_value());
  const auto prefix_hash = HashPassword("ab");
  ASSERT_TRUE(prefix_hash.has_value());
  // A C-string interface would see just "ab" here and match, so the check has to look for the NUL
  // itself.
  EXPECT_FALSE(CheckPassword(with_nul, *prefix_hash));
}

// An empty password is hashed like any other; a rule against it would have to sit with the caller.
// Umlauts and the euro sign pass as their UTF-8 bytes, 12 in the second password.
TEST(PasswordTest, EmptyAndMultibytePasswords) {
  for (const std::string password : {"", "Passwört€"}) {
    const auto hash = HashPassword(password);
    ASSERT_TRUE(hash.has_value()) << hash.error();
    EXPECT_TRUE(CheckPassword(password, *hash));
  }
}

TEST(PasswordTest, UnreadableHashesNeverMatch) {
  const auto hash = HashPassword("geheim");
  ASSERT_TRUE(hash.has_value());
  // One character short of the full 60, so the digest is incomplete.
  std::string truncated = hash->substr(0, 59);
  std::string bad_cost = *hash;
  bad_cost[4] = '9';  // "$2a$90$": no such cost
  // "*0" is what crypt returns on failure; it must not match if it was ever stored. A plain text
  // equal to the password must not match either.
  for (const std::string& unreadable :
       {std::string(), std::string("*0"), std::string("geheim"), truncated, bad_cost,
        // A DES hash of "geheim": a weak scheme that is not accepted at all.
        std::string("abOkmxXhjDb.Y")}) {
    EXPECT_FALSE(CheckPassword("geheim", unreadable)) << unreadable;
  }
}

// The cost is taken from the hash text, here 5, and not from the 10 used for new hashes, so hashes
// made with another cost keep working.
TEST(PasswordTest, KnownHashFromAnotherBcrypt) {
  // A published $2a$ test vector (OpenBSD/OpenWall): "U*U" at cost 5.
  EXPECT_TRUE(CheckPassword("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
  EXPECT_FALSE(
      CheckPassword("U*V", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
}

}  // namespace
}  // namespace talerwerk
