// Test helper: a netCDF file read back with netCDF-C, as a user would read
// it: from bytes written to a file first, or from a file.
#ifndef QUORVEX_TESTS_NETCDF_READ_BACK_H
#define QUORVEX_TESTS_NETCDF_READ_BACK_H

#include <netcdf.h>
#include <unistd.h>

#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

// The bytes written to a file and opened from there, as a user would
// (netCDF-C reads a file held in memory only when the memory runs on past
// the end of its header's last block); or a file as it is.
class ReadBack {
public:
    explicit ReadBack(const std::string& file) { ok_ = nc_open(file.c_str(), NC_NOWRITE, &nc_) == NC_NOERR; }
    explicit ReadBack(const std::vector<unsigned char>& bytes)
    {
        char path[] = "/tmp/quorvex-netcdf-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return;
        path_ = path;
        ok_ = !bytes.empty() && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        ok_ = ok_ && nc_open(path, NC_NOWRITE, &nc_) == NC_NOERR;
    }
    ~ReadBack()
    {
        if (ok_) nc_close(nc_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    bool ok() const { return ok_; }
    int Format() const
    {
        int f = -1;
        nc_inq_format(nc_, &f);
        return f;
    }
    size_t Dim(const char* name) const
    {
        int id;
        size_t n = 0;
        if (nc_inq_dimid(nc_, name, &id) == NC_NOERR) nc_inq_dimlen(nc_, id, &n);
        return n;
    }
    bool Has(const char* var) const
    {
        int id;
        return nc_inq_varid(nc_, var, &id) == NC_NOERR;
    }
    std::vector<float> Floats(const char* var) const
    {
        std::vector<float> v(Length(var));
        if (!v.empty()) nc_get_var_float(nc_, Var(var), v.data());
        return v;
    }
    std::vector<int> Ints(const char* var) const
    {
        std::vector<int> v(Length(var));
        if (!v.empty()) nc_get_var_int(nc_, Var(var), v.data());
        return v;
    }
    std::vector<double> Doubles(const char* var) const
    {
        std::vector<double> v(Length(var));
        if (!v.empty()) nc_get_var_double(nc_, Var(var), v.data());
        return v;
    }
    std::vector<signed char> Bytes(const char* var) const
    {
        std::vector<signed char> v(Length(var));
        if (!v.empty()) nc_get_var_schar(nc_, Var(var), v.data());
        return v;
    }
    double Double(const char* var) const
    {
        double v = 0;
        nc_get_var_double(nc_, Var(var), &v);
        return v;
    }
    // A numeric attribute; NaN when there is none.
    double Number(const char* var, const char* name) const
    {
        double v = std::nan("");
        nc_get_att_double(nc_, var ? Var(var) : NC_GLOBAL, name, &v);
        return v;
    }
    // A text attribute; "(none)" when there is none.
    std::string Text(const char* var, const char* name) const
    {
        int id = var ? Var(var) : NC_GLOBAL;
        size_t len = 0;
        nc_type type;
        if (nc_inq_att(nc_, id, name, &type, &len) != NC_NOERR || type != NC_CHAR) return "(none)";
        std::string text(len, '\0');
        nc_get_att_text(nc_, id, name, &text[0]);
        return text;
    }

    // The characters of a text variable.
    std::string Chars(const char* var) const
    {
        std::string text(Length(var), '\0');
        if (!text.empty()) nc_get_var_text(nc_, Var(var), &text[0]);
        return text;
    }
    // The texts of a variable of text per profile, without the NULs that
    // pad them.
    std::vector<std::string> Texts(const char* var) const
    {
        const std::string all = Chars(var);
        int id = Var(var), dims[NC_MAX_VAR_DIMS], rank = 0;
        size_t width = 0;
        if (nc_inq_var(nc_, id, nullptr, nullptr, &rank, dims, nullptr) != NC_NOERR || rank != 2) return {};
        nc_inq_dimlen(nc_, dims[1], &width);
        std::vector<std::string> texts;
        for (size_t at = 0; width > 0 && at < all.size(); at += width) {
            std::string t = all.substr(at, width);
            texts.push_back(t.substr(0, t.find('\0')));
        }
        return texts;
    }
    std::vector<std::string> GlobalNames() const
    {
        int count = 0;
        nc_inq_natts(nc_, &count);
        std::vector<std::string> names;
        for (int a = 0; a < count; ++a) names.push_back(AttributeName(NC_GLOBAL, a));
        return names;
    }
    // "variable:attribute" (":attribute" for a global one) of every text
    // attribute without a character.
    std::vector<std::string> EmptyTexts() const
    {
        std::vector<std::string> empty;
        int vars = 0;
        nc_inq_nvars(nc_, &vars);
        for (int v = NC_GLOBAL; v < vars; ++v) {
            char var[NC_MAX_NAME + 1] = "";
            int count = 0;
            if (v == NC_GLOBAL) nc_inq_natts(nc_, &count);
            else nc_inq_var(nc_, v, var, nullptr, nullptr, nullptr, &count);
            for (int a = 0; a < count; ++a) {
                const std::string name = AttributeName(v, a);
                nc_type type;
                size_t len = 0;
                nc_inq_att(nc_, v, name.c_str(), &type, &len);
                if (type == NC_CHAR && len == 0) empty.push_back(std::string(var) + ":" + name);
            }
        }
        return empty;
    }

private:
    std::string AttributeName(int var, int number) const
    {
        char name[NC_MAX_NAME + 1] = "";
        nc_inq_attname(nc_, var, number, name);
        return name;
    }
    int Var(const char* name) const
    {
        int id = -1;
        nc_inq_varid(nc_, name, &id);
        return id;
    }
    size_t Length(const char* var) const
    {
        int id = Var(var), rank = 0;
        int dims[NC_MAX_VAR_DIMS];
        if (id < 0 || nc_inq_var(nc_, id, nullptr, nullptr, &rank, dims, nullptr) != NC_NOERR) return 0;
        size_t n = 1;
        for (int i = 0; i < rank; ++i) {
            size_t len = 0;
            nc_inq_dimlen(nc_, dims[i], &len);
            n *= len;
        }
        return n;
    }

    std::string path_;
    int nc_ = -1;
    bool ok_ = false;
};

#endif
