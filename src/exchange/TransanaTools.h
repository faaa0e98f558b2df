#pragma once

// The database export of the video-transcript tool: one XML file read by plain text search (not
// parsed as XML, entities left as they are) into six tables of TAB-separated records.
//
//   EpisodeFile/Episode            Num, ID, SeriesNum, MediaFile
//   CollectionFile/Collection      Num, ID
//   KeywordFile/KeywordRec         KeywordGroup, Keyword, Definition
//   ClipKeywordFile/ClipKeyword    EpisodeNum, ClipNum, KeywordGroup, Keyword, Example
//   ClipFile/Clip                  kept as EpisodeNum, SortOrder, Num, EpisodeNum, ClipStart,
//                                  ClipStop, MediaFile, ID, CollectNum; sorted by episode, then
//                                  latest clip first
//   TranscriptFile/Transcript      Num, ID, EpisodeNum, ClipNum, RTFText (ClipNum "0": the
//                                  episode's own transcript)
//
// The fields of a record are read in this order, each search going on after the one before.
// Every search is bounded: a walk only moves forward, and a search that found nothing once is
// not repeated further on, so a damaged file costs no more than one pass per tag.
//
// The import makes one case per episode (MEDIAFILE, EPISODE, TRANSCRIPT, UNMATCHED), keyword
// groups and keywords as categories and codes, collections as codes of a "Collections"
// category, and codes each clip on the stretch of the episode transcript its own transcript
// repeats; clips not found there go, coded, into the episode's UNMATCHED document.

#include "exchange/ForeignProject.h"

#include <QString>
#include <QStringList>

namespace richtext {
class RichText;
}

class TTransanaFile {
public:
    // Fills the flag and the six lists (cleared first). Raises kv::rt::EInOutError when the file
    // cannot be read and kv::rt::EConvertError when a clip's episode or start is no number.
    void LoadFile(const QString& fileName);

    // The episode's own transcript (ClipNum "0"): its number and text; empty text when none.
    void GetTranscriptNum(const QString& episodeNum, QString& transcriptNum, QString& rtf) const;
    // The clip's transcript; empty text when none.
    void GetClipNum(const QString& clipNum, QString& transcriptNum, QString& rtf) const;
    // The ClipKeywords entries of a clip.
    void GetCodingList(const QString& clipNum, QStringList& list) const;

    bool IsTransana = false;
    QStringList Episodes;
    QStringList Collections;
    QStringList Keywords;
    QStringList ClipKeywords;
    QStringList Clips;
    QStringList Transcripts;

    // Characters this reader's searches have gone over: reading a file must cost about its length.
    qint64 SearchWork() const { return searchWork_; }

private:
    qint64 searchWork_ = 0;
};

namespace ForeignImport {

// Field n (from 1) of a TAB-separated record; empty when missing.
QString GetToken(const QString& record, int n);

// Where a clip's text lies in the episode transcript: false when no stage finds it.
bool MatchMemos(const richtext::RichText& episode, const richtext::RichText& clip, int& start, int& length);

// The import; "This XML file is not a Transana file!" as the error of a file that is none.
ImportResult ImportTransana(const QString& fileName, const QString& workFolder, ImportSettings& settings);

}  // namespace ForeignImport
