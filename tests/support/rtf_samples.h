// RTF documents as other programs write them, for the tests of the RTF reader and of the BLOB
// viewer's rich edit page.
#pragma once

namespace dv::test {

// LibreOffice Writer 7.4's RTF export (soffice --headless --convert-to rtf) of a document of
// three paragraphs in Liberation Serif 12 pt: "Plain", then bold, italic, underlined and struck
// words; "Mono 16" in DejaVu Sans Mono 16 pt, a tab and "red on yellow" (text #C00000 on a
// yellow background); German, Cyrillic, Greek and Chinese text with the euro sign and an en
// dash, a line break and a link (a HYPERLINK field).
inline constexpr const char* kLibreOfficeFormatsRtf = R"rtf({\rtf1\ansi\deff3\adeflang1025
{\fonttbl{\f0\froman\fprq2\fcharset0 Times New Roman;}{\f1\froman\fprq2\fcharset2 Symbol;}{\f2\fswiss\fprq2\fcharset0 Arial;}{\f3\froman\fprq2\fcharset0 DejaVu Serif;}{\f4\fswiss\fprq2\fcharset0 DejaVu Sans;}{\f5\fnil\fprq1\fcharset0 DejaVu Sans Mono;}{\f6\fnil\fprq0\fcharset0 Liberation Serif{\*\falt Times New Roman};}{\f7\fnil\fprq2\fcharset0 DejaVu Sans;}}
{\colortbl;\red0\green0\blue0;\red0\green0\blue255;\red0\green255\blue255;\red0\green255\blue0;\red255\green0\blue255;\red255\green0\blue0;\red255\green255\blue0;\red255\green255\blue255;\red0\green0\blue128;\red0\green128\blue128;\red0\green128\blue0;\red128\green0\blue128;\red128\green0\blue0;\red128\green128\blue0;\red128\green128\blue128;\red192\green192\blue192;\red192\green0\blue0;}
{\stylesheet{\s0\snext0\rtlch\af7\afs24\alang1081 \ltrch\lang1033\langfe2052\hich\af3\loch\nowidctlpar\hyphpar0\ltrpar\cf0\f3\fs24\lang1033\kerning1\dbch\af7\langfe2052 Normal;}
{\*\cs15\snext15\loch\cf9\ul\ulc0 Internet Link;}
{\s16\sbasedon0\snext17\rtlch\af7\afs28 \ltrch\hich\af4\loch\sb240\sa120\keepn\f4\fs28\dbch\af7 Heading;}
{\s17\sbasedon0\snext17\loch\sl276\slmult1\sb0\sa140 Text Body;}
{\s18\sbasedon17\snext18\loch\sl276\slmult1\sb0\sa140 List;}
{\s19\sbasedon0\snext19\rtlch\afs24\ai \ltrch\loch\sb120\sa120\noline\fs24\i Caption;}
{\s20\sbasedon0\snext20\loch\noline Index;}
}{\*\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}{\info{\creatim\yr0\mo0\dy0\hr0\min0}{\revtim\yr0\mo0\dy0\hr0\min0}{\printim\yr0\mo0\dy0\hr0\min0}}{\*\userprops}\deftab709
\hyphauto1\viewscale100
{\*\pgdsctbl
{\pgdsc0\pgdscuse451\pgwsxn11906\pghsxn16838\marglsxn1134\margrsxn1134\margtsxn1134\margbsxn1134\pgdscnxt0 Default Page Style;}}
\formshade\paperh16838\paperw11906\margl1134\margr1134\margt1134\margb1134\sectd\sbknone\pgndec\sftnnar\saftnnrlc\sectunlocked1\pgwsxn11906\pghsxn16838\marglsxn1134\margrsxn1134\margtsxn1134\margbsxn1134\ftnbj\ftnstart1\ftnrstcont\ftnnar\aenddoc\aftnrstcont\aftnstart1\aftnnrlc
{\*\ftnsep\chftnsep}\pgndec\pard\plain \s0\rtlch\af7\afs24\alang1081 \ltrch\lang1033\langfe2052\hich\af3\loch\nowidctlpar\hyphpar0\ltrpar\cf0\f3\fs24\lang1033\kerning1\dbch\af7\langfe2052\ql\ltrpar{\hich\af6\loch\fs24\f6\loch
Plain }{\hich\af6\loch\fs24\b\f6\loch
bold}{\hich\af6\loch\fs24\f6\loch
 }{\hich\af6\loch\fs24\i\f6\loch
italic}{\hich\af6\loch\fs24\f6\loch
 }{\hich\af6\loch\fs24\ul\ulc0\f6\loch
underlined}{\hich\af6\loch\fs24\f6\loch
 }{\hich\af6\loch\strike\fs24\f6\loch
struck}
\par \pard\plain \s0\rtlch\af7\afs24\alang1081 \ltrch\lang1033\langfe2052\hich\af3\loch\nowidctlpar\hyphpar0\ltrpar\cf0\f3\fs24\lang1033\kerning1\dbch\af7\langfe2052\ql\ltrpar{\hich\af5\loch\fs32\f5\loch
Mono 16}{\hich\af6\loch\fs24\f6\loch
\tab }{\hich\af6\loch\cf17\fs24\chcbpat7\f6\loch
red on yellow}
\par \pard\plain \s0\rtlch\af7\afs24\alang1081 \ltrch\lang1033\langfe2052\hich\af3\loch\nowidctlpar\hyphpar0\ltrpar\cf0\f3\fs24\lang1033\kerning1\dbch\af7\langfe2052\ql\ltrpar{\hich\af6\loch\fs24\f6\loch
\u196\'c4rger \u252\'fcber \u214\'d6l \u8364\'80 \u8211\'96 \u1055\'3f\u1088\'3f\u1080\'3f\u1074\'3f\u1077\'3f\u1090\'3f \u915\'3f\u949\'3f\u953\'3f\u940\'3f }{\hich\af6\loch\f6\dbch
\u28450\'3f\u23383\'3f}{\hich\af6\loch\fs24\f6\loch
\line second line }{{\field{\*\fldinst HYPERLINK "https://example.org/" }{\fldrslt {\hich\af6\loch\loch\cf9\ul\ulc0\fs24\f6\loch
a link}}}}
\par })rtf";

}  // namespace dv::test
