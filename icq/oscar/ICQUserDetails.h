/*
 * Holds a user's record in two plain value types that have no methods and check nothing. Numbers
 * start at zero and texts empty, so a field nobody filled looks the same as one filled with zero
 * or an empty text. ICQShortUserInfo repeats some fields of ICQUserDetails under the same names,
 * but nothing here keeps the two in step.
 */
#pragma once
// A user's details as the information service gives them, and their short
// form; texts are byte strings exactly as the service sends them.
#include <cstdint>
#include <string>
#include <utility>

#include "icq/oscar/OscarBytes.h"

// Dozens of strings make a copy costly; pass it by reference where no copy is needed.
struct ICQUserDetails {
    std::string uin;
    std::string nickname;
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string homeCity;
    std::string homeState;
    std::string homePhone;
    std::string homeFax;
    std::string homeStreet;
    std::string cellPhone;
    std::string homeZip;
    std::uint16_t homeCountry = 0;
    std::uint8_t timeZone = 0;
    std::uint8_t authFlag = 0;
    std::uint8_t webAware = 0;
    std::uint8_t directConnection = 0;
    std::uint8_t publishEmail = 0;
    std::string extraPhone;
    std::string extraPhone2;
    std::uint16_t age = 0;
    std::uint8_t gender = 0;
    std::string homepage;
    // Three separate numbers, all zero until filled; month 0 and day 0 are no calendar date, so
    // test them before formatting.
    std::uint16_t birthYear = 0;
    std::uint8_t birthMonth = 0;
    std::uint8_t birthDay = 0;
    std::uint8_t language1 = 0;
    std::uint8_t language2 = 0;
    std::uint8_t language3 = 0;
    std::string originCity;
    std::string originState;
    std::uint16_t originCountry = 0;
    std::uint8_t moreInfoExtra1 = 0;
    std::uint8_t moreInfoExtra2 = 0;
    std::uint16_t moreInfoExtra3 = 0;
    // Held apart from the single email text above: a change to one does not reach the other.
    ZENTO_CVector<std::pair<std::string, unsigned char>> emails;
    std::uint8_t homepageCategoryEnabled = 0;
    std::uint16_t homepageCategory = 0;
    std::string homepageKeywords;
    std::string workCity;
    std::string workState;
    std::string workPhone;
    std::string workFax;
    std::string workStreet;
    std::string workZip;
    std::uint16_t workCountry = 0;
    std::string company;
    std::string department;
    std::string position;
    std::uint16_t occupation = 0;
    std::string workHomepage;
    std::string notes;
    // In these numbered slots, here and in the past and affiliation groups, a category belongs to
    // the keywords of the same number, so the two must be set or moved together.
    std::uint16_t interest1Category = 0;
    std::string interest1Keywords;
    std::uint16_t interest2Category = 0;
    std::string interest2Keywords;
    std::uint16_t interest3Category = 0;
    std::string interest3Keywords;
    std::uint16_t interest4Category = 0;
    std::string interest4Keywords;
    std::uint16_t past1Category = 0;
    std::string past1Keywords;
    std::uint16_t past2Category = 0;
    std::string past2Keywords;
    std::uint16_t past3Category = 0;
    std::string past3Keywords;
    std::uint16_t affiliation1Category = 0;
    std::string affiliation1Keywords;
    std::uint16_t affiliation2Category = 0;
    std::string affiliation2Keywords;
    std::uint16_t affiliation3Category = 0;
    std::string affiliation3Keywords;
    std::uint16_t searchAgeMin = 0;
    std::uint16_t searchAgeMax = 0;
    std::string searchKeywords;
    std::uint8_t searchOnlineOnly = 0;
    std::uint8_t ownIconChanged = 0;
    OscarBytes ownIcon;
};

struct ICQShortUserInfo {
    std::string uin;
    std::string nickname;
    std::string firstName;
    std::string lastName;
    std::string email;
    // Wider than the 8-bit gender of ICQUserDetails: a value assigned from here to there keeps its
    // low eight bits, so 256 would become 0.
    std::int32_t gender = 0;
    std::uint8_t authFlag = 0;
    std::uint32_t status = 0;  // 0 online, 0x1000 not
    std::uint16_t age = 0;
};
